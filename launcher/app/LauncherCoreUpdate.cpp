// LauncherCore's control of the launcher's self-update: the check and the
// window the player sees while it runs, the blocked state, the install of a
// required update in the update window, the background download of an
// optional one and its quiet install as the launcher closes, the health
// mark and the clean-up after it.
#include "launcher/app/LauncherCore.h"

#include "launcher/globals/JsonVariant.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/dialogs/UpdateWindow.h"
#include "launcher/platform/UpdateLock.h"
#include "launcher/update/HealthFile.h"
#include "launcher/update/UpdateCheckThread.h"
#include "launcher/update/UpdateDownload.h"
#include "launcher/update/UpdateDownloadThread.h"
#include "launcher/update/UpdateInstallThread.h"
#include "launcher/update/UpdateSettings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace launcher {

namespace {

// Looks the key up in the result map and converts the value to a string; a missing key gives an
// empty string, and the result handling below treats that as "not set".
QString text(const QVariantMap& record, const char* key) {
    return record.value(QString::fromLatin1(key)).toString();
}

QString versionOf(const QVariantMap& record) {
    return text(record, "version");
}

std::string utf8(const QString& value) {
    return value.toStdString();
}

// "Launcher v<running>  →  v<new>"
QString updateDetail(const QString& version) {
    // For example, with a running version of 1.4 and "1.5" given, the line reads "Launcher v1.4  →
    // v1.5". The arrow text goes through fromUtf8 because it is not Latin-1.
    return QStringLiteral("Launcher v") + QString::fromLatin1(LAUNCHER_VERSION) +
           QString::fromUtf8("  →  v") + version;
}

// The only two install outcomes after which handleUpdateInstallFinished shuts this launcher down;
// every other outcome, including an empty one, takes the failure path.
bool endsTheLauncher(const QString& outcome) {
    return outcome == QLatin1String("healthy") || outcome == QLatin1String("manual");
}

}  // namespace

// Replaces the factories, timings, dialogs and clean-up that every update step below reads from
// m_updateServices.
void LauncherCore::setUpdateServicesForTesting(UpdateServices services) {
    m_updateServices = std::move(services);
}

// ---- Launcher update control ----

void LauncherCore::startLauncherUpdateCheck(bool startup) {
    // Each check starts unblocked; only blockForRequiredUpdate sets the flag again, after a failed
    // check or install.
    m_launcherUpdateBlocked = false;
    // Without self-update no check thread is made, so handleUpdateCheckFinished never runs for
    // this call and the window and patcher start here instead.
    if (!m_updateServices.canSelfUpdate()) {
        logLine(":LauncherCore: Launcher self-update not available in this build");
        showLauncherWindow();
        startPatcher();
        return;
    }
    std::shared_ptr<EarlyManifestFetch> early;
    if (startup) {
        // The early fetch serves the start-up check only.
        early = std::exchange(m_earlyManifestFetch, nullptr);
        // After the grace period the main window shows even if the check is still running;
        // showLauncherWindow refuses once m_updateInProgress is set, so a required update found in
        // time keeps it hidden.
        QTimer::singleShot(m_updateServices.timings.startupGraceMs, this,
                           &LauncherCore::showLauncherWindow);
    }
    // The channel, install id and skipped list are read from the settings at each check, so a
    // version skipped after a failed install is already passed to the next one.
    std::unique_ptr<UpdateCheckThread> thread = m_updateServices.makeCheckThread(
        launcher::updateChannel(*m_settings), launcher::installId(*m_settings),
        launcher::skippedVersions(*m_settings), std::move(early));
    UpdateCheckThread* check = thread.get();
    // Status and progress go through the show* slots, which send them to the update window while
    // one is open and to the main window otherwise.
    connect(check, &UpdateCheckThread::statusUpdate, this, &LauncherCore::showUpdateStatus);
    connect(check, &UpdateCheckThread::progressUpdate, this, &LauncherCore::showUpdateProgress);
    connect(check, &UpdateCheckThread::progressVisible, this,
            &LauncherCore::showUpdateProgressVisible);
    connect(check, &UpdateCheckThread::updateFound, this, &LauncherCore::handleRequiredUpdateFound);
    connect(check, &UpdateCheckThread::checkFinished, this,
            &LauncherCore::handleUpdateCheckFinished);

    // The check before may still be finishing: it lives on until it ends.
    std::erase_if(m_replacedCheckThreads, [](const auto& old) { return old->isFinished(); });
    // A running thread is parked, not destroyed, since destroying a running QThread aborts the
    // process; finished ones were pruned just above. Its late signals are dropped by
    // _fromReplacedCheck.
    if (m_updateCheckThread && m_updateCheckThread->isRunning())
        m_replacedCheckThreads.push_back(std::move(m_updateCheckThread));
    m_updateCheckThread = std::move(thread);

    // Play stays disabled until handleUpdateCheckFinished or blockForRequiredUpdate enables it
    // again.
    m_gui->togglePlayButton(false);
    check->start();
}

// True only when a slot runs from a signal whose sender is not the current check thread. A direct
// call has no sender and counts as current.
bool LauncherCore::_fromReplacedCheck() const {
    const QObject* from = sender();
    return from && from != m_updateCheckThread.get();
}

void LauncherCore::showUpdateStatus(const QString& text) {
    if (m_updateWindow)
        m_updateWindow->setStatus(text);
    else
        m_gui->changeUpdateText(text);
}

void LauncherCore::showUpdateProgress(int percent) {
    if (m_updateWindow)
        m_updateWindow->setProgress(percent);
    else
        m_gui->updateProgressBar(percent);
}

void LauncherCore::showUpdateProgressVisible(bool visible) {
    if (m_updateWindow)
        m_updateWindow->setProgressVisible(visible);
    else
        m_gui->setProgressBarEnabled(visible);
}

// The window is made once and reused; closing it shuts the launcher down. The splash is dismissed
// only after windowHandoffMs, so the update window is on screen first.
void LauncherCore::openUpdateWindow(const QString& status, const QString& detail) {
    if (!m_updateWindow) {
        m_updateWindow = std::make_unique<gui::UpdateWindow>();
        connect(m_updateWindow.get(), &gui::UpdateWindow::closeRequested, this,
                &LauncherCore::shutdown);
    }
    m_updateWindow->setStatus(status);
    m_updateWindow->setDetail(detail);
    m_updateWindow->show();
    m_updateWindow->raise();
    m_updateWindow->activateWindow();
    m_gui->mainFrame()->hide();
    QTimer::singleShot(m_updateServices.timings.windowHandoffMs, this,
                       [this] { m_updateServices.dismissSplash(); });
}

void LauncherCore::showLauncherWindow() {
    // Nor once a quit has begun: a late timer would bring the window back.
    if (m_updateInProgress || m_quitting)
        return;
    gui::MainFrame* mainFrame = m_gui->mainFrame();
    // The main window is not shown while the game runs.
    if (!mainFrame->isVisible() && !isGameRunning())
        mainFrame->show();
    if (m_updateWindow) {
        // From now on update texts go to the main window; the update window
        // stays over it for a moment.
        gui::UpdateWindow* window = m_updateWindow.get();
        // Moving ownership makes m_updateWindow null at once, so the show* slots switch to the
        // main window while the object itself lives on until the timer closes it.
        m_closingUpdateWindows.push_back(std::move(m_updateWindow));
        // The timer holds only the raw pointer; _closeHandedOffWindow looks it up in the list
        // before using it.
        QTimer::singleShot(m_updateServices.timings.windowHandoffMs, this,
                           [this, window] { _closeHandedOffWindow(window); });
    }
    QTimer::singleShot(m_updateServices.timings.windowHandoffMs, this,
                       [this] { m_updateServices.dismissSplash(); });
}

// A window no longer in the list is not touched. Close comes before erase because erasing the
// entry destroys the window.
void LauncherCore::_closeHandedOffWindow(gui::UpdateWindow* window) {
    const auto found = std::find_if(m_closingUpdateWindows.begin(), m_closingUpdateWindows.end(),
                                    [window](const auto& held) { return held.get() == window; });
    if (found == m_closingUpdateWindows.end())
        return;
    window->close();
    m_closingUpdateWindows.erase(found);
}

void LauncherCore::handleRequiredUpdateFound(const QVariantMap& info) {
    if (_fromReplacedCheck() || m_quitting)
        return;
    // Set before the window opens, so the start-up grace timer's showLauncherWindow does nothing
    // while the check keeps running.
    m_updateInProgress = true;
    openUpdateWindow(QStringLiteral("Updating the launcher..."), updateDetail(versionOf(info)));
}

// The cases are tried in order: action "none", then an error, then a missing path, then
// "optional", and otherwise an install now. So {action "none", error "x"} just starts the patcher,
// an error blocks even when a path is set, and {action "optional", path ""} starts a background
// download rather than setReadyUpdate.
void LauncherCore::handleUpdateCheckFinished(const QVariantMap& result) {
    // After a quit has begun, a late result starts nothing.
    if (_fromReplacedCheck() || m_quitting)
        return;
    m_gui->togglePlayButton(true);
    // Cleared on every result that reaches this point, whichever case follows.
    m_settings->remove(QString::fromLatin1(settings_keys::UPDATE_DOWNLOADED));
    if (text(result, "action") == QLatin1String("none")) {
        showLauncherWindow();
        startPatcher();
        return;
    }
    if (!text(result, "error").isEmpty()) {
        m_updateInProgress = false;
        showLauncherWindow();
        blockForRequiredUpdate(versionOf(result));
        return;
    }
    if (text(result, "path").isEmpty()) {
        showLauncherWindow();
        startPatcher();
        startBackgroundUpdateDownload(result);
        return;
    }
    if (text(result, "action") == QLatin1String("optional")) {
        showLauncherWindow();
        startPatcher();
        setReadyUpdate(result);
        return;
    }
    installLauncherUpdate(result);
}

// Play is enabled so the player can retry; only a Yes opens the download page, and either way the
// blocked flag stays set.
void LauncherCore::blockForRequiredUpdate(const QString& version) {
    m_launcherUpdateBlocked = true;
    m_gui->togglePlayButton(true);
    changeUpdateText(
        QStringLiteral("Launcher v") + version +
        QStringLiteral(" is required and couldn't be installed. Click Play to retry."));
    const QMessageBox::StandardButton answer = m_updateServices.askQuestion(
        m_gui->mainFrame(), QStringLiteral("Launcher Update Required"),
        QStringLiteral("This launcher is out of date and the update couldn't be installed.\n\n"
                       "Open the download page to install the latest launcher?"));
    if (answer == QMessageBox::Yes)
        _openOnDesktop(QUrl(QString::fromStdString(globals().URL_LAUNCHER_DOWNLOAD_PAGE)));
}

// ---- Update install, background download, install on exit ----

namespace {

// What the installer must still be when it runs: the signed size and
// SHA-256 of the manifest's entry.
qint64 signedSize(const QVariantMap& update) {
    // Both read the manifest entry nested in the result; a missing entry or field gives 0 and an
    // empty string.
    return update.value(QStringLiteral("entry")).toMap().value(QStringLiteral("size")).toLongLong();
}

QString signedSha256(const QVariantMap& update) {
    return update.value(QStringLiteral("entry")).toMap().value(QStringLiteral("sha256")).toString();
}

}  // namespace

void LauncherCore::installLauncherUpdate(const QVariantMap& result) {
    const QString version = versionOf(result);
    logLine(":LauncherCore: Updating launcher " + std::string(LAUNCHER_VERSION) + " -> " +
            escapeControls(utf8(version)) + " (" + escapeControls(utf8(text(result, "action"))) +
            ")");
    // Set before openUpdateWindow, so showLauncherWindow calls that arrive meanwhile keep the main
    // window hidden; openUpdateWindow also guarantees m_updateWindow is non-null on the next use.
    m_updateInProgress = true;
    openUpdateWindow(QStringLiteral("Installing launcher ") + version + QStringLiteral("..."),
                     updateDetail(version));
    m_updateWindow->setProgressVisible(true);
    m_gui->togglePlayButton(false);
    std::unique_ptr<UpdateInstallThread> thread =
        m_updateServices.makeInstallThread(text(result, "path"), text(result, "kind"), version,
                                           signedSize(result), signedSha256(result), false);
    UpdateInstallThread* install = thread.get();
    connect(install, &UpdateInstallThread::statusUpdate, this, &LauncherCore::showUpdateStatus);
    connect(install, &UpdateInstallThread::progressUpdate, this, &LauncherCore::showUpdateProgress);
    connect(install, &UpdateInstallThread::installFinished, this,
            &LauncherCore::handleUpdateInstallFinished);
    // Holding the thread here also stops cleanupPreviousLauncher while the install runs.
    m_updateInstallThread = std::move(thread);
    // Kept for the version in handleUpdateInstallFinished and so that _keptInstallers protects the
    // installer file from clean-up.
    m_pendingUpdate = result;
    install->start();
}

void LauncherCore::handleUpdateInstallFinished(const QString& outcome, const QString& message) {
    const QVariantMap update = m_pendingUpdate.value_or(QVariantMap());
    if (m_updateInstallThread) {
        // The thread is waited for before it is destroyed, since the signal can arrive before its
        // run has fully returned.
        m_updateInstallThread->wait();
        m_updateInstallThread.reset();
    }
    if (endsTheLauncher(outcome)) {
        // The new launcher takes over; this one never shows its window again.
        shutdown();
        return;
    }
    const QString version = versionOf(update);
    logLine(":LauncherCore: Launcher update to " + escapeControls(utf8(version)) + " " +
            escapeControls(utf8(outcome)) + ": " + escapeControls(utf8(message)));
    // The failed version goes into the skipped list that the next check is given.
    launcher::skipVersion(*m_settings, version);
    m_updateInProgress = false;
    showLauncherWindow();
    m_gui->togglePlayButton(true);
    blockForRequiredUpdate(version);
}

// Unlike a required install, this leaves m_updateInProgress unset, so the launcher stays usable
// while the download runs.
void LauncherCore::startBackgroundUpdateDownload(const QVariantMap& result) {
    logLine(":LauncherCore: Downloading launcher " + escapeControls(utf8(versionOf(result))) +
            " in the background (installs as the launcher closes)");
    std::unique_ptr<UpdateDownloadThread> thread =
        m_updateServices.makeDownloadThread(result.value(QStringLiteral("entry")).toMap());
    connect(thread.get(), &UpdateDownloadThread::downloaded, this,
            &LauncherCore::handleBackgroundUpdateDownloaded);
    m_updateDownloadThread = std::move(thread);
    // Kept so the finished path can be merged into the full result, and so _keptInstallers
    // protects the download's target file while it has no path yet.
    m_pendingUpdate = result;
    m_updateDownloadThread->start();
}

void LauncherCore::handleBackgroundUpdateDownloaded(const QString& path) {
    if (m_updateDownloadThread) {
        m_updateDownloadThread->wait();
        m_updateDownloadThread.reset();
    }
    // A failed download has logged why; the next start offers it again.
    if (path.isEmpty() || m_quitting)
        return;
    QVariantMap update = m_pendingUpdate.value_or(QVariantMap());
    // The merged map is the check's result with the downloaded path added, which is the same shape
    // handleUpdateCheckFinished passes straight to setReadyUpdate.
    update.insert(QStringLiteral("path"), path);
    setReadyUpdate(update);
}

void LauncherCore::setReadyUpdate(const QVariantMap& update) {
    const QString version = versionOf(update);
    logLine(":LauncherCore: Launcher " + escapeControls(utf8(version)) +
            " is downloaded; it installs as the launcher closes");
    // Read and cleared by installReadyUpdateOnExit; until then _keptInstallers keeps its file.
    m_readyUpdate = update;
    m_gui->mainFrame()->subframe()->showLauncherUpdateReady(version);
}

void LauncherCore::installReadyUpdateOnExit() {
    // Tried at most once per run, whatever happens next.
    const std::optional<QVariantMap> update = std::exchange(m_readyUpdate, std::nullopt);
    // A required install still in progress takes precedence, and the ready update is dropped for
    // this run.
    if (!update || m_updateInProgress)
        return;
    const QString version = versionOf(*update);
    const std::string shown = escapeControls(utf8(version));
    if (isGameRunning()) {
        logLine(":LauncherCore: Not installing launcher " + shown + " while the game runs");
        return;
    }
    // The lock held by another process means another launcher is updating the same install.
    if (LOCK.heldElsewhere()) {
        logLine(":LauncherCore: Not installing launcher " + shown +
                " while another launcher updates");
        return;
    }
    m_gui->mainFrame()->hide();
    if (m_updateWindow)
        m_updateWindow->hide();
    // Gone from the screen before the install blocks this thread.
    processEvents();
    logLine(":LauncherCore: Installing launcher " + shown + " as the launcher closes");
    std::unique_ptr<UpdateInstallThread> installer =
        m_updateServices.makeInstallThread(text(*update, "path"), text(*update, "kind"), version,
                                           signedSize(*update), signedSha256(*update), true);
    QElapsedTimer clock;
    clock.start();
    // install() runs on this thread instead of start(), so the launcher waits here until the
    // installer finishes.
    const updater::InstallResult result = installer->install();
    char elapsed[32];
    // Milliseconds shown to one decimal in seconds, for example 2345 ms gives "2.3".
    std::snprintf(elapsed, sizeof elapsed, "%.1f", double(clock.elapsed()) / 1000.0);
    logLine(":LauncherCore: Launcher " + shown +
            " install on close: " + escapeControls(result.outcome) + " (" + elapsed + " s) " +
            escapeControls(result.message));
    // "busy" does not skip the version, so the same update is offered again next time; any other
    // failure skips it.
    if (result.outcome != "healthy" && result.outcome != "busy") {
        launcher::skipVersion(*m_settings, version);
        // The process ends right after this.
        m_settings->sync();
    }
}

// ---- Health mark ----

void LauncherCore::markHealthy() {
    // Records the running version as healthy and schedules the removal of the previous install for
    // cleanupAfterMs later.
    updater::write_health(LAUNCHER_VERSION);
    QTimer::singleShot(m_updateServices.timings.cleanupAfterMs, this,
                       &LauncherCore::cleanupPreviousLauncher);
}

void LauncherCore::cleanupPreviousLauncher() {
    // Not while a required update installs: the rollback may need it all.
    if (m_updateInstallThread)
        return;
    m_updateServices.cleanupPreviousInstall(_keptInstallers());
}

// For both the pending and the ready update, lists the installer's path when set and where its
// entry's download lands, so clean-up keeps them. The same file can be listed twice when a ready
// update holds both.
std::vector<std::string> LauncherCore::_keptInstallers() const {
    std::vector<std::string> keep;
    for (const std::optional<QVariantMap>& update : {m_pendingUpdate, m_readyUpdate}) {
        if (!update)
            continue;
        if (const QString path = text(*update, "path"); !path.isEmpty())
            keep.push_back(utf8(path));
        // A download under way has no path yet: where it will land.
        const QVariant entry = update->value(QStringLiteral("entry"));
        if (entry.isValid()) {
            try {
                keep.push_back(updater::update_file_path(variantToJson(entry)));
            } catch (const std::exception&) {
                // An entry without a usable URL names no file.
            }
        }
    }
    return keep;
}

}  // namespace launcher
