#include "launcher/logins/CredentialBackend.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/platform/SystemCredentialStore.h"

#include <mutex>
#include <utility>

namespace launcher {
namespace {

struct Facility {
    std::mutex mutex;
    std::shared_ptr<CredentialStore> pinned;
    std::shared_ptr<CredentialStore> fallback;
};

Facility& facility() {
    static Facility instance;
    return instance;
}

Expected<std::shared_ptr<CredentialStore>> loadSystemStore() {
    return std::shared_ptr<CredentialStore>(platform::makeSystemCredentialStore());
}

}  // namespace

std::shared_ptr<CredentialStore> credentialStore() {
    Facility& f = facility();
    const std::lock_guard lock(f.mutex);
    if (f.pinned)
        return f.pinned;
    if (!f.fallback)
        f.fallback = platform::makeSystemCredentialStore();
    return f.fallback;
}

void selectKeyringBackend() {
    selectKeyringBackend(CURRENT_PLATFORM, loadSystemStore);
}

void selectKeyringBackend(Platform platform, const CredentialBackendLoader& load) {
    if (platform != Platform::Mac && platform != Platform::Windows)
        return;
    Facility& f = facility();
    {
        const std::lock_guard lock(f.mutex);
        if (f.pinned)
            return;
    }
    Expected<std::shared_ptr<CredentialStore>> backend = load();
    if (!backend || !backend.value()) {
        const std::string reason = backend ? "no backend" : backend.error();
        logLine(
            ":LauncherCore: Selecting the credential store backend failed; the default backend "
            "stays in use: " +
            escapeControls(reason));
        return;
    }
    const std::lock_guard lock(f.mutex);
    if (!f.pinned)
        f.pinned = backend.value();
}

SavedLogins openSavedLogins(QSettings& settings, bool live) {
    const auto& testEnvironment = globals().TEST_ENVIRONMENT;
    if (testEnvironment && !live) {
        const std::string service = testEnvironment->keyring_service(SavedLogins::KEYRING_SERVICE);
        return SavedLogins(settings, credentialStore(), QString::fromStdString(service), false);
    }
    return SavedLogins(settings, credentialStore());
}

LoginsLeftSaved forgetSavedLogins() {
    selectKeyringBackend();
    LoginsLeftSaved left;
    const auto forgetAll = [&left](bool live) {
        const std::unique_ptr<QSettings> settings = launcherSettings(live);
        // Judged before the list is read, and only by the launcher's own
        // file: an access error (no permission, a folder in the file's
        // place) leaves the whole list unread, any other error part of it.
        const QSettings::Status read = ownFileStatus(*settings);
        if (read == QSettings::AccessError)
            left.listUnread << settings->fileName();
        else if (read != QSettings::NoError)
            left.listReadInPart << settings->fileName();
        const SavedLogins::ListAfterForget list = read == QSettings::NoError
                                                      ? SavedLogins::ListAfterForget::Rewritten
                                                      : SavedLogins::ListAfterForget::Kept;
        left.passwordStayed += openSavedLogins(*settings, live).forget_all(list);
    };
    forgetAll(true);
    if (globals().TEST_ENVIRONMENT)
        forgetAll(false);
    return left;
}

void setCredentialStoreForTesting(std::shared_ptr<CredentialStore> store) {
    Facility& f = facility();
    const std::lock_guard lock(f.mutex);
    f.pinned = std::move(store);
}

}  // namespace launcher
