/*
 * Runs download_update on this worker thread with its own HTTP session and reports through one
 * `downloaded` signal. That signal carries the installer path, or "" after a failure, an exception
 * or a cancel, each of which is logged with the entry's version.
 */
#include "launcher/update/UpdateDownloadThread.h"

#include "launcher/globals/JsonVariant.h"
#include "launcher/globals/Log.h"
#include "launcher/update/UpdateDownload.h"

#include <exception>

namespace launcher {

UpdateDownloadThread::UpdateDownloadThread(QVariantMap entry, const UpdaterEnvironment& env)
    : m_entry(std::move(entry)), m_env(env) {}

// Requesting interruption first lets a running download stop at its next cancel check, rather than
// running to completion before wait returns.
UpdateDownloadThread::~UpdateDownloadThread() {
    requestInterruption();
    wait();
}

void UpdateDownloadThread::run() {
    QString path;
    std::string failure;
    try {
        net::HttpSession session(m_env.sessionOptions());
        const auto downloaded = updater::download_update(
            session, variantToJson(m_entry), {}, [this] { return isInterruptionRequested(); },
            m_env);
        if (downloaded)
            path = QString::fromStdString(downloaded.value());
        else
            failure = downloaded.error().message;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (path.isEmpty()) {
        logLine(":LauncherUpdater: Background download of launcher " +
                m_entry.value("version").toString().toStdString() +
                " failed: " + escapeControls(failure));
    }
    emit downloaded(path);
}

}  // namespace launcher
