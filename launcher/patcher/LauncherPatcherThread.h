#pragma once

#include "launcher/patcher/PatcherServices.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace launcher::patcher {

// The worker thread of one patch run: takes the update lock, runs one
// LauncherPatcher and reports everything through its signals, which are
// emitted on the thread this object belongs to (the GUI thread) in the order
// of the reports, all of them before `finished` unless the run was asked to
// stop or that thread did not take them within five seconds of the run's
// end. One object per run.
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

    // For tools that end the process at a report: every report then waits
    // until the owner's thread has emitted it, so that the run stands at that
    // report while its receivers run. Call before start().
    void setLockstepReportsForTesting(bool lockstep) { m_lockstep = lockstep; }

    // Emits `signal` with `values` on the owner's thread after the reports
    // before it, in batches: a run over many files wakes the owner about a
    // hundred times a second, not once a file. The run reports only this
    // way. While a receiver runs an event loop, later reports arrive within
    // it, reaching the receivers connected after it first. Called on the
    // owner's thread (tests run the patcher there), it emits at once.
    template <typename... Params, typename... Values>
    void report(void (LauncherPatcherThread::*signal)(Params...), Values&&... values) {
        queueReport([this, signal, ... values = std::forward<Values>(values)] {
            emit(this->*signal)(values...);
        });
    }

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
    void runPatch();
    // The guarded part of run(): the patch run's result, or nothing when it
    // was cancelled.
    std::optional<bool> patch();

    void queueReport(std::function<void()> report);
    // On the owner's thread: emits the reports that are waiting.
    void deliverReports();
    // Posts a delivery of what waits now, without the pause between batches.
    void flushReports();
    // Until the owner has taken every report off the queue, the run was
    // asked to stop, or five seconds have passed.
    void awaitReportsTaken();
    // In lockstep: until the report numbered `report` has been emitted or
    // the run was asked to stop.
    void awaitReportEmitted(std::uint64_t report);

    std::mutex m_reportsMutex;
    std::deque<std::function<void()>> m_reports;
    std::condition_variable m_reportsTaken;
    // A delivery is on its way or a batch's pause runs: new reports join it.
    bool m_deliveryDue = false;
    bool m_lockstep = false;
    // Reports queued and emitted so far, counted in lockstep only.
    std::uint64_t m_reportsQueued = 0;
    std::uint64_t m_reportsEmitted = 0;
    std::condition_variable m_reportEmitted;

    const QString m_distribution;
    const bool m_repair;
    const QString m_token;
    std::atomic<bool> m_needsLogin{false};
    PatcherServices m_services;
};

}  // namespace launcher::patcher
