#pragma once

#include "launcher/update/InstallRun.h"
#include "launcher/update/MacUpdateInstall.h"
#include "launcher/update/UpdaterEnvironment.h"

#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Installs one downloaded launcher update and proves it: takes the update
// lock, checks the installer against its signed size and SHA-256 once more,
// runs the platform install (which starts the new launcher with a fresh
// nonce in its environment and waits for its health record) and answers
// with an outcome and a message:
//   "healthy" ""; "rolled_back" "launcher <version> did not start properly";
//   "busy" "another launcher is updating the game" (quiet only);
//   "manual" "no permission to replace the app" (macOS, not quiet);
//   "failed" with the reason.
// Started as a thread for a required update (installFinished carries the
// result), or install() called directly for the quiet install as the
// launcher closes. One object serves one install.
// Not final: the core's tests script its signals in a subclass.
class UpdateInstallThread : public QThread {
    Q_OBJECT

public:
    // `path`: the downloaded installer or disk image; `kind`, `version`,
    // `size` and `sha256` as the manifest entry gives them.
    UpdateInstallThread(const QString& path, const QString& kind, const QString& version,
                        qint64 size, const QString& sha256, bool quiet = false,
                        const UpdaterEnvironment& env = updaterEnvironment());
    // Waits for the thread; an install is never stopped half-way.
    ~UpdateInstallThread() override;

    QString path() const { return m_path; }
    QString kind() const { return m_kind; }
    QString version() const { return m_version; }
    bool quiet() const { return m_run.settings().quiet; }
    // 32 lower-case hexadecimal digits of a random UUID; only the new
    // launcher's environment and its health record ever carry it.
    const std::string& nonce() const { return m_run.settings().nonce; }
    const std::vector<std::string>& child_env() const { return m_run.settings().childEnv; }
    int progress() const { return m_run.progress(); }

    // The whole install; see the class comment.
    virtual updater::InstallResult install();

    // The shared machinery of the platform installs (see InstallRun).
    void set_progress(double percent) { m_run.set_progress(percent); }
    std::int64_t run_step(const std::vector<std::string>& command, double start, double end,
                          double seconds, const updater::InstallRun::Measure& measure = {},
                          double timeout = 900, const platform::SpawnOptions& options = {}) {
        return m_run.run_step(command, start, end, seconds, measure, timeout, options);
    }
    static std::uint64_t tree_size(const std::string& path) {
        return updater::InstallRun::tree_size(path);
    }
    std::vector<std::string> child_args() const { return m_run.child_args(); }
    static void stop(platform::ChildProcess& child) { updater::InstallRun::stop(child); }
    bool wait_healthy(platform::ChildProcess& child) { return m_run.wait_healthy(child); }

    // The platform installs; they raise updater::InstallError.
    updater::InstallResult install_windows();
    static void restore_windows(const std::string& launcher, const std::string& previous);
    updater::InstallResult install_mac();
    std::optional<std::string> check_mac_signature(const std::string& current_app,
                                                   const std::string& new_app);
    std::optional<std::string> mac_team(const std::string& app) const;

    // Test seam: called at named points of the install.
    void setTraceForTesting(std::function<void(std::string_view)> trace);

signals:
    void statusUpdate(const QString& text);
    void progressUpdate(int percent);
    void installFinished(const QString& outcome, const QString& message);

protected:
    void run() override;

private:
    updater::InstallResult installLocked();
    updater::MacInstallPlace macPlace() const;

    QString m_path;
    QString m_kind;
    QString m_version;
    qint64 m_size;
    QString m_sha256;
    UpdaterEnvironment m_env;
    updater::InstallRun m_run;
};

}  // namespace launcher
