#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace launcher {

class EarlyManifestFetch;
class UpdateCheckThread;
class UpdateDownloadThread;
class UpdateInstallThread;

// After the start-up update check begins, the main window shows at the
// latest after this long.
inline constexpr int STARTUP_UPDATE_GRACE_MS = 700;
// From initialize() to the health mark.
inline constexpr int HEALTHY_AFTER_MS = 1500;
// From the health mark to the clean-up of older versions.
inline constexpr int CLEANUP_AFTER_MS = 30000;
// Between showing a window and closing the one it replaces.
inline constexpr int WINDOW_HANDOFF_MS = 1000;
// How long the shut-down waits for each worker thread.
inline constexpr int THREAD_STOP_WAIT_MS = 5000;

// The lengths of the self-update's timers and waits, in one place.
struct UpdateTimings {
    int startupGraceMs = STARTUP_UPDATE_GRACE_MS;
    int healthyAfterMs = HEALTHY_AFTER_MS;
    int cleanupAfterMs = CLEANUP_AFTER_MS;
    int windowHandoffMs = WINDOW_HANDOFF_MS;
    int threadStopWaitMs = THREAD_STOP_WAIT_MS;
};

// What the core's update control uses of the self-update and of the
// desktop: the real ones by default. Tests hand in shorter timings,
// scripted threads and answered question boxes.
struct UpdateServices {
    UpdateTimings timings;
    std::function<bool()> canSelfUpdate;
    std::function<std::unique_ptr<UpdateCheckThread>(
        const QString& channel, const QString& installId, const QStringList& skipVersions,
        std::shared_ptr<EarlyManifestFetch> early)>
        makeCheckThread;
    std::function<std::unique_ptr<UpdateDownloadThread>(const QVariantMap& entry)>
        makeDownloadThread;
    // (path, kind, version, size, sha256, quiet)
    std::function<std::unique_ptr<UpdateInstallThread>(const QString& path, const QString& kind,
                                                       const QString& version, qint64 size,
                                                       const QString& sha256, bool quiet)>
        makeInstallThread;
    // A modal Yes/No question over `parent`, Yes the default.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title,
                                              const QString& text)>
        askQuestion;
    // Removes what older launchers left; never the `keep` installers.
    std::function<void(const std::vector<std::string>& keep)> cleanupPreviousInstall;
    std::function<void()> dismissSplash;

    static UpdateServices real();
};

}  // namespace launcher
