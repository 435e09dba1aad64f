#pragma once

#include "launcher/patcher/PatcherServices.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>

namespace launcher::patcher {

// The worker thread of one patch run: takes the update lock, runs one
// LauncherPatcher and reports everything through its signals, which are
// delivered on the GUI thread. One object per run.
class LauncherPatcherThread final : public QThread {
    Q_OBJECT

public:
    explicit LauncherPatcherThread(QString distribution = {}, bool repair = false,
                                   QString token = {});
    // Stops and waits for a run that is still going: a QThread destroyed
    // while it runs ends the process.
    ~LauncherPatcherThread() override;

    const QString& distribution() const { return m_distribution; }
    bool repair() const { return m_repair; }
    const QString& token() const { return m_token; }

    // True once the download server asked for a login; set before
    // patchFinished is emitted.
    bool needsLogin() const { return m_needsLogin.load(); }
    void setNeedsLogin() { m_needsLogin.store(true); }

    // Where the run connects; call before start().
    void setServices(PatcherServices services);

signals:
    void progressUpdate(int percent);
    void progressVisible(bool visible);
    void statusUpdate(const QString& text);
    void serverVersion(const QString& label);
    void showRelease(bool show);
    void playButtonEnabled(bool enabled);
    void manifestLoaded(const QVariantMap& info);
    void patchFinished(bool result);

protected:
    void run() override;

private:
    // The guarded part of run(): the patch run's result, or nothing when it
    // was cancelled.
    std::optional<bool> patch();

    const QString m_distribution;
    const bool m_repair;
    const QString m_token;
    std::atomic<bool> m_needsLogin{false};
    PatcherServices m_services;
};

}  // namespace launcher::patcher
