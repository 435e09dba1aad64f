#pragma once

#include "launcher/platform/CredentialStore.h"

namespace launcher::platform {

// The macOS Keychain through the Security framework's item calls. Built on
// macOS only, and in the tests against a stand-in of the two frameworks.
class KeychainStore final : public CredentialStore {
protected:
    CredentialRead readEntry(const std::string& service, const std::string& username) override;
    CredentialStatus writeEntry(const std::string& service, const std::string& username,
                                const std::string& secret) override;
    CredentialStatus removeEntry(const std::string& service, const std::string& username,
                                 CredentialPrompt prompt) override;
    CredentialListing listEntries(const std::string& service) override;
};

}  // namespace launcher::platform
