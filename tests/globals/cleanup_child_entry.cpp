// The launcher's entry routine up to its first return, then OpenSSL used as
// the workers use it: the exit status tells whether OpenSSL would clean up
// at exit (tests/globals/OpenSslExitWatch.h). Built without the loopback
// service, whose preinit function would turn the clean-up off before main.
// Runs --forget-saved-logins against an empty config home (XDG_CONFIG_HOME)
// and an empty store of its own, so that it reaches no keyring.
#include "MORVALauncher/EntryRoutine.h"
#include "launcher/logins/CredentialBackend.h"
#include "tests/globals/OpenSslExitWatch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class NoSavedLogins final : public launcher::CredentialStore {
protected:
    launcher::CredentialRead readEntry(const std::string&, const std::string&) override {
        return std::optional<std::string>();
    }
    launcher::CredentialStatus writeEntry(const std::string&, const std::string&,
                                          const std::string&) override {
        return launcher::CredentialError::failed("this store keeps nothing");
    }
    launcher::CredentialStatus removeEntry(const std::string&, const std::string&,
                                           launcher::CredentialPrompt) override {
        return launcher::CredentialError::missing();
    }
    launcher::CredentialListing listEntries(const std::string&) override {
        return launcher::CredentialEntries{};
    }
};

}  // namespace

int main(int, char** argv) {
    launcher::setCredentialStoreForTesting(std::make_shared<NoSavedLogins>());
    const int status = launcher::entry::main({argv[0], launcher::entry::FORGET_SAVED_LOGINS_ARG});
    if (status != 0)
        return status;
    return launcher::test::watchOpenSslExit();
}
