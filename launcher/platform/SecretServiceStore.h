#pragma once

#include "launcher/platform/CredentialStore.h"

namespace launcher::platform {

// The freedesktop Secret Service through libsecret (gnome-keyring, KWallet's
// bridge, ...), with synchronous calls, so that it works before any Qt
// application object exists. Construction touches nothing; the session bus
// is reached at the first operation.
class SecretServiceStore final : public CredentialStore {
public:
    // The libsecret schema of our items.
    static constexpr const char* SCHEMA_NAME = "org.velmora.Launcher.SavedLogin";

protected:
    CredentialRead readEntry(const std::string& service, const std::string& username) override;
    CredentialStatus writeEntry(const std::string& service, const std::string& username,
                                const std::string& secret) override;
    CredentialStatus removeEntry(const std::string& service, const std::string& username,
                                 CredentialPrompt prompt) override;
    CredentialListing listEntries(const std::string& service) override;
    CredentialStatus unlockEntries(const std::vector<std::string>& services) override;
};

}  // namespace launcher::platform
