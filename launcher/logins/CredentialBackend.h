#pragma once

// The credential-store facility of the process and the three functions that
// stand between the launcher core and the saved logins: pinning the backend,
// opening the live or test store, and forgetting every saved login.

#include "launcher/globals/Expected.h"
#include "launcher/globals/Platform.h"
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/CredentialStore.h"

#include <QSettings>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

// The backend that saved-login stores use: the pinned one, else the
// facility's default, which is this build's system store (never probed,
// never a plaintext file).
std::shared_ptr<CredentialStore> credentialStore();

using CredentialBackendLoader = std::function<Expected<std::shared_ptr<CredentialStore>>()>;

// Pins this system's backend: the Keychain on macOS, the Credential Manager
// on Windows; elsewhere nothing is pinned and nothing is logged. A backend
// that fails to load costs one ":LauncherCore: " line and the default stays
// in use. Once a backend is pinned, later calls keep it.
void selectKeyringBackend();
void selectKeyringBackend(Platform platform, const CredentialBackendLoader& load);

// The saved-login store over `settings`: the test environment's own service
// without the older single login when a test environment is loaded and
// `live` is false, else the live service with it.
SavedLogins openSavedLogins(QSettings& settings, bool live = false);

// What forgetting every saved login left saved.
struct LoginsLeftSaved {
    // The saved logins whose password stays in the credential store (a
    // listed one stays listed).
    QStringList passwordStayed;
    // Entries under the services that the credential store holds but does
    // not name (a keyring still locked): their passwords stay as well.
    std::size_t passwordsUnnamed = 0;
    // The services under which the credential store shows entries without a
    // username, each once: the launcher never writes one, so they are no
    // saved login and may be another program's; they stay.
    QStringList heldWithoutUsername;
    // Why the credential store did not answer, each reason once: whatever
    // it holds under those services may stay.
    std::vector<std::string> storeUnanswered;
    // Why an entry of the older single login stays.
    std::optional<std::string> olderLoginStayed;
    // Only where the credential store could not tell which logins it holds
    // (it could not be asked, or it hid some of its entries), so that the
    // lists alone were the guide: the settings files whose list
    // could not be read (nothing that they list was reached), and those that
    // Qt read with another error (read in part, left as they were).
    QStringList listUnread;
    QStringList listReadInPart;
    // The credential store's own word, for every service the forget clears,
    // that nothing of the launcher's is left there.
    bool confirmedGone = false;
};

// What --forget-saved-logins tells its caller (an uninstaller, a script
// that then removes the install folder). The one place that decides it.
struct ForgetReport {
    // 0 only on the credential store's word that nothing is left, and with
    // no line to say; else 1.
    int status = 1;
    // For standard error: what may stay, and why.
    std::vector<std::string> lines;
};
ForgetReport forgetReport(const LoginsLeftSaved& left);

// Forgets every saved login of the live store (and the older single login)
// and, in a test environment, of the test store: the logins that each list
// names, then every other one that the credential store holds under the
// store's service. The store is asked once, first, to unlock what it holds
// under those services (the keyring's prompt on a desktop); nothing after
// that asks again, but for a store that prompts by itself (the Keychain). A
// list that is no regular file is never opened.
// Synchronous; needs no Qt application object. Prints nothing of its own
// but log lines.
LoginsLeftSaved forgetSavedLogins();

// Test seam: makes `store` the facility's backend, as if pinned; nothing
// unpins it again.
void setCredentialStoreForTesting(std::shared_ptr<CredentialStore> store);

// Test seam: the facility as the process starts, nothing pinned and no
// default backend made yet.
void resetCredentialStoreForTesting();

}  // namespace launcher
