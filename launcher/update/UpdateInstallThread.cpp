/*
 * Drives one launcher self-update install, either on its own thread through run or through a
 * direct call to install. The constructor builds the InstallRun settings once, including a fresh
 * random nonce that is also put into the child's environment, and connects InstallRun's status and
 * progress callbacks to this object's signals. install takes the update lock, and installLocked
 * checks the kind against the platform and re-verifies the installer. It then hands off to the
 * Windows or macOS routine, and a caught exception becomes a "failed" outcome.
 */
#include "launcher/update/UpdateInstallThread.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/Spawn.h"
#include "launcher/platform/UpdateLock.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/UpdateDownload.h"
#include "launcher/update/UpdateLocations.h"
#include "launcher/update/WindowsInstall.h"

#include <QUuid>

#include <algorithm>

namespace launcher {
namespace {

using updater::InstallError;
using updater::InstallResult;

// This process's environment with the nonce set; an inherited value (the
// nonce of an earlier install) is replaced. Windows names ignore case.
std::vector<std::string> childEnvironment(const UpdaterEnvironment& env, const std::string& nonce) {
    // When no environment callback is set, the base list is empty, so the child then gets only the
    // nonce.
    std::vector<std::string> entries =
        platform::withoutVariable(env.environment ? env.environment() : std::vector<std::string>{},
                                  updater::HEALTH_NONCE_ENV, env.platform);
    entries.push_back(std::string(updater::HEALTH_NONCE_ENV) + "=" + nonce);
    return entries;
}

updater::InstallSettings settingsFor(const QString& path, const QString& kind,
                                     const QString& version, bool quiet,
                                     const UpdaterEnvironment& env) {
    updater::InstallSettings settings;
    settings.path = path.toStdString();
    settings.kind = kind.toStdString();
    settings.version = version.toStdString();
    settings.quiet = quiet;
    // Id128 writes the UUID as 32 hexadecimal digits, with no braces or dashes.
    settings.nonce = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    settings.childEnv = childEnvironment(env, settings.nonce);
    // The health file sits directly in data_dir, the same folder the downloads live under.
    settings.healthFile = utf8Path(fsPath(updater::data_dir(env)) / updater::HEALTH_FILE);
    settings.healthTimeout = env.healthTimeout;
    settings.healthPause = env.healthPause;
    settings.clock = env.clock;
    return settings;
}

}  // namespace

UpdateInstallThread::UpdateInstallThread(const QString& path, const QString& kind,
                                         const QString& version, qint64 size, const QString& sha256,
                                         bool quiet, const UpdaterEnvironment& env)
    : QThread(nullptr),
      m_path(path),
      m_kind(kind),
      m_version(version),
      m_size(size),
      m_sha256(sha256),
      m_env(env),
      m_run(settingsFor(path, kind, version, quiet, env)) {
    // InstallRun calls these on whichever thread runs the install. Qt's default connection then
    // queues the signal for receivers that live in another thread.
    m_run.onStatus = [this](const std::string& text) {
        emit statusUpdate(QString::fromStdString(text));
    };
    m_run.onProgress = [this](int percent) { emit progressUpdate(percent); };
}

// Unlike the download thread, no interruption is requested here, so destruction blocks until a
// started install ends.
UpdateInstallThread::~UpdateInstallThread() {
    wait();
}

void UpdateInstallThread::setTraceForTesting(std::function<void(std::string_view)> trace) {
    m_run.onTrace = std::move(trace);
}

void UpdateInstallThread::run() {
    const InstallResult result = install();
    emit installFinished(QString::fromStdString(result.outcome),
                         QString::fromStdString(result.message));
}

InstallResult UpdateInstallThread::install() {
    // The quiet path tries the lock with a bounded wait only, and answers "busy" without
    // installing when it fails.
    if (quiet()) {
        if (!LOCK.acquire(2000))
            return {updater::OUTCOME_BUSY, "another launcher is updating the game"};
    } else {
        // The first callback lets an interruption end the wait. The second callback logs the wait
        // and shows a status for as long as another launcher holds the lock.
        const bool locked = LOCK.acquireWaiting([this] { return isInterruptionRequested(); },
                                                [this] {
                                                    logLine(
                                                        ":LauncherUpdater: Another launcher is "
                                                        "updating the game; waiting for it.");
                                                    emit statusUpdate(
                                                        "Another launcher window is updating the "
                                                        "game. Waiting for it to finish...");
                                                });
        if (!locked)
            return {updater::OUTCOME_FAILED,
                    "stopped waiting for another launcher to finish updating"};
    }
    m_run.trace("locked");
    InstallResult result;
    // An exception derived from std::exception is logged and becomes a "failed" outcome carrying
    // its message.
    try {
        result = installLocked();
    } catch (const std::exception& error) {
        logLine(":LauncherUpdater: Install failed: " + escapeControls(error.what()));
        result = {updater::OUTCOME_FAILED, error.what()};
    }
    // The lock is released after the try, so a caught failure still frees it. The early returns
    // above never acquired the lock.
    LOCK.release();
    return result;
}

InstallResult UpdateInstallThread::installLocked() {
    // The kind must fit the host: "nsis" only where env says Windows, and "dmg" only where it says
    // macOS. Anything else fails before the installer is read.
    const bool windows = m_kind == "nsis" && m_env.isWindows();
    const bool mac = m_kind == "dmg" && m_env.isMac();
    if (!windows && !mac)
        return {updater::OUTCOME_FAILED,
                "cannot install a " + m_kind.toStdString() + " update on this platform"};
    // What runs is what was downloaded and verified, not a file changed since.
    if (!updater::installer_matches(m_path.toStdString(), m_size, m_sha256.toStdString()))
        throw InstallError("the installer " + quoteForLog(m_path.toStdString()) +
                           " does not match the size and SHA-256 of launcher " +
                           m_version.toStdString());
    return windows ? install_windows() : install_mac();
}

// There is no launcher path unless the resolved program is a regular file named launcher.exe.
InstallResult UpdateInstallThread::install_windows() {
    const auto launcher = updater::windows_launcher_path(m_env);
    if (!launcher)
        throw InstallError("this launcher does not run from an installed launcher.exe");
    return updater::install_windows(m_run, *launcher);
}

void UpdateInstallThread::restore_windows(const std::string& launcher,
                                          const std::string& previous) {
    updater::restore_windows(launcher, previous);
}

// The place is built fresh from the environment on each call. An empty app means no enclosing
// bundle was found, which install_mac refuses.
updater::MacInstallPlace UpdateInstallThread::macPlace() const {
    updater::MacInstallPlace place;
    place.app = updater::mac_app_bundle(m_env).value_or(std::string());
    place.tempDir = m_env.tempDir;
    place.ownArguments = m_env.arguments;
    place.tools = m_env.macTools;
    place.writable = m_env.writable;
    return place;
}

InstallResult UpdateInstallThread::install_mac() {
    const auto place = macPlace();
    if (place.app.empty())
        throw InstallError("this launcher does not run from an application bundle");
    return updater::install_mac(m_run, place);
}

std::optional<std::string> UpdateInstallThread::check_mac_signature(const std::string& current_app,
                                                                    const std::string& new_app) {
    return updater::check_mac_signature(m_run, macPlace(), current_app, new_app);
}

std::optional<std::string> UpdateInstallThread::mac_team(const std::string& app) const {
    return updater::mac_team(macPlace(), app);
}

}  // namespace launcher
