#include "launcher/logins/CredentialBackend.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/platform/SystemCredentialStore.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace launcher {
namespace {

namespace fs = std::filesystem;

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

// Where openSavedLogins keeps the passwords.
struct SavedLoginsService {
    QString service;
    bool legacy;
};

SavedLoginsService savedLoginsService(bool live) {
    const auto& testEnvironment = globals().TEST_ENVIRONMENT;
    if (testEnvironment && !live) {
        return {
            QString::fromStdString(testEnvironment->keyring_service(SavedLogins::KEYRING_SERVICE)),
            false};
    }
    return {QString::fromLatin1(SavedLogins::KEYRING_SERVICE), true};
}

// Whether `path` names a regular file (through links) or nothing at all.
bool fileOrNothing(const QString& path) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path.toStdU16String()), error);
    if (status.type() == fs::file_type::not_found)
        return true;
    return !error && status.type() == fs::file_type::regular;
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
    const SavedLoginsService place = savedLoginsService(live);
    return SavedLogins(settings, credentialStore(), place.service, place.legacy);
}

LoginsLeftSaved forgetSavedLogins() {
    selectKeyringBackend();
    std::vector<bool> stores{true};
    if (globals().TEST_ENVIRONMENT)
        stores.push_back(false);
    // One prompt for the whole run; a player who dismisses it is not asked
    // again for each entry. What stays locked is told by what follows.
    std::vector<std::string> services;
    for (const bool live : stores) {
        const SavedLoginsService place = savedLoginsService(live);
        for (std::string& service : SavedLogins::forgetServices(place.service, place.legacy))
            services.push_back(std::move(service));
    }
    (void)credentialStore()->unlock(services);

    LoginsLeftSaved left;
    // Whether the store confirmed that nothing of this store's is left.
    const auto forgetAll = [&left](bool live) {
        SavedLogins::LeftSaved saved;
        QString file = launcherSettingsFile(live);
        // Told only when the store could not say which logins it holds.
        QStringList* listProblem = nullptr;
        if (!file.isEmpty() && !fileOrNothing(file)) {
            // Never opened: a FIFO would block the read, a device holds no
            // list, and a folder on the way that cannot be searched hides
            // the file (Qt would take it for a new, empty one).
            listProblem = &left.listUnread;
            const SavedLoginsService place = savedLoginsService(live);
            saved = SavedLogins::forget_stored(*credentialStore(), place.service, place.legacy);
        } else {
            const std::unique_ptr<QSettings> settings = launcherSettings(live);
            file = settings->fileName();
            // Judged before the list is read, and only by the launcher's own
            // file: an access error (no permission, a folder in the file's
            // place) leaves the whole list unread, any other error part of it.
            const QSettings::Status read = ownFileStatus(*settings);
            if (read == QSettings::AccessError)
                listProblem = &left.listUnread;
            else if (read != QSettings::NoError)
                listProblem = &left.listReadInPart;
            const SavedLogins::ListAfterForget list = read == QSettings::NoError
                                                          ? SavedLogins::ListAfterForget::Rewritten
                                                          : SavedLogins::ListAfterForget::Kept;
            saved = openSavedLogins(*settings, live).forget_all(list);
        }
        left.passwordStayed += saved.passwordStayed;
        left.passwordsUnnamed += saved.passwordsUnnamed;
        if (saved.passwordsWithoutUsername > 0)
            left.heldWithoutUsername << savedLoginsService(live).service;
        if (saved.storeUnanswered &&
            std::find(left.storeUnanswered.begin(), left.storeUnanswered.end(),
                      *saved.storeUnanswered) == left.storeUnanswered.end())
            left.storeUnanswered.push_back(*saved.storeUnanswered);
        if (!left.olderLoginStayed)
            left.olderLoginStayed = saved.olderLoginStayed;
        // The list was the only guide where the store did not name all it
        // holds: it could not be asked, or it hid entries (still locked).
        if (listProblem && (!saved.storeAsked || saved.passwordsUnnamed > 0))
            *listProblem << file;
        return saved.confirmedGone;
    };
    std::size_t confirmed = 0;
    for (const bool live : stores) {
        if (forgetAll(live))
            ++confirmed;
    }
    left.confirmedGone = confirmed == stores.size();
    return left;
}

ForgetReport forgetReport(const LoginsLeftSaved& left) {
    ForgetReport report;
    const auto joined = [](const QStringList& items) {
        return escapeControls(items.join(QStringLiteral(", ")).toStdString());
    };
    if (!left.storeUnanswered.empty()) {
        std::string reasons;
        for (const std::string& reason : left.storeUnanswered)
            reasons += (reasons.empty() ? "" : "; ") + escapeControls(reason);
        report.lines.push_back("The system's password store could not be asked (" + reasons +
                               "); passwords saved there may stay.");
    }
    if (!left.listUnread.isEmpty())
        report.lines.push_back("Could not read the list of saved logins in " +
                               joined(left.listUnread) + "; the logins listed there stay saved.");
    if (!left.listReadInPart.isEmpty())
        report.lines.push_back("Could not read the whole list of saved logins in " +
                               joined(left.listReadInPart) +
                               "; the logins listed there may stay saved.");
    if (!left.passwordStayed.isEmpty())
        report.lines.push_back("Could not remove the saved password of " +
                               joined(left.passwordStayed) +
                               " from the system's password store; those logins stay saved.");
    if (left.passwordsUnnamed > 0)
        report.lines.push_back(
            "The system's password store is locked and does not say which logins some of its "
            "saved passwords belong to; they stay saved until it is unlocked and "
            "--forget-saved-logins is run again.");
    if (!left.heldWithoutUsername.isEmpty())
        report.lines.push_back(
            "The system's password store holds passwords without a username under " +
            joined(left.heldWithoutUsername) +
            "; the launcher never saves such a password, so they stay saved: remove them there "
            "if no other program uses them.");
    if (left.olderLoginStayed)
        report.lines.push_back(
            "Could not remove the older saved login from the system's password store (" +
            escapeControls(*left.olderLoginStayed) + "); it stays saved.");
    // The rule: done only on the store's own word for every service, and
    // with nothing to say. Status 1 is never silent.
    report.status = left.confirmedGone && report.lines.empty() ? 0 : 1;
    if (report.status != 0 && report.lines.empty())
        report.lines.push_back(
            "The system's password store did not confirm that the saved passwords are gone; "
            "they may stay.");
    return report;
}

void setCredentialStoreForTesting(std::shared_ptr<CredentialStore> store) {
    Facility& f = facility();
    const std::lock_guard lock(f.mutex);
    f.pinned = std::move(store);
}

void resetCredentialStoreForTesting() {
    Facility& f = facility();
    const std::lock_guard lock(f.mutex);
    f.pinned.reset();
    f.fallback.reset();
}

}  // namespace launcher
