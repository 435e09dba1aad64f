#pragma once

#include "launcher/platform/CredentialStore.h"

#include <string>

namespace launcher::platform {

// The Windows Credential Manager (CredReadW, CredWriteW, CredDeleteW,
// CredEnumerateW). Plain
// Win32, no Qt. Target names compare without regard to letter case, so two
// usernames that differ only in case share one entry (sameEntry).
class WindowsCredentialStore final : public CredentialStore {
public:
    // The target name of an entry: "<service>:<username>".
    static std::wstring targetName(const std::string& service, const std::string& username);

protected:
    CredentialRead readEntry(const std::string& service, const std::string& username) override;
    CredentialStatus writeEntry(const std::string& service, const std::string& username,
                                const std::string& secret) override;
    CredentialStatus removeEntry(const std::string& service, const std::string& username,
                                 CredentialPrompt prompt) override;
    CredentialListing listEntries(const std::string& service) override;
    bool namesMatch(const std::string& service, const std::string& a,
                    const std::string& b) const override;
};

}  // namespace launcher::platform
