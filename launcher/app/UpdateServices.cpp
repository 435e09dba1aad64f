/*
 * Builds the production set of update services: each member is a lambda that either constructs a
 * real check, download or install thread, or calls the matching updater routine or a Qt question
 * box. The timings keep their defaults. Tests replace these members with scripted versions.
 */
#include "launcher/app/UpdateServices.h"

#include "launcher/update/UpdateCheckThread.h"
#include "launcher/update/UpdateCleanup.h"
#include "launcher/update/UpdateDownloadThread.h"
#include "launcher/update/UpdateInstallThread.h"
#include "launcher/update/UpdateLocations.h"

namespace launcher {

UpdateServices UpdateServices::real() {
    UpdateServices services;
    services.canSelfUpdate = [] { return updater::can_self_update(); };
    services.makeCheckThread = [](const QString& channel, const QString& installId,
                                  const QStringList& skipVersions,
                                  std::shared_ptr<EarlyManifestFetch> early) {
        // Ownership of each new thread passes to the caller through unique_ptr; the early fetch's
        // shared pointer is moved on rather than copied.
        return std::make_unique<UpdateCheckThread>(channel, installId, skipVersions,
                                                   std::move(early));
    };
    services.makeDownloadThread = [](const QVariantMap& entry) {
        return std::make_unique<UpdateDownloadThread>(entry);
    };
    services.makeInstallThread = [](const QString& path, const QString& kind,
                                    const QString& version, qint64 size, const QString& sha256,
                                    bool quiet) {
        return std::make_unique<UpdateInstallThread>(path, kind, version, size, sha256, quiet);
    };
    services.askQuestion = [](QWidget* parent, const QString& title, const QString& text) {
        // Yes and No, with Yes as the default, as the askQuestion member promises.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes);
    };
    services.cleanupPreviousInstall = [](const std::vector<std::string>& keep) {
        updater::cleanup_previous_install(keep);
    };
    services.dismissSplash = [] { updater::dismiss_onefile_splash(); };
    return services;
}

}  // namespace launcher
