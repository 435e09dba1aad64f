#pragma once

// The launcher's one patch state for the game folder, and the patcher
// threads that bring it up to date: a new request records its parameters
// and replaces a running thread once that has stopped; only the current
// thread's reports count. The core hosts one PatchControl; it makes each
// thread and its window connections itself (the `launch` hook), so that the
// rules here run the same with the real patcher thread and with a scripted
// one. A thread object is released only after its `finished` arrived.

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace launcher {

inline const QString PATCH_RUNNING = QStringLiteral("running");
inline const QString PATCH_READY = QStringLiteral("ready");
inline const QString PATCH_FAILED = QStringLiteral("failed");
inline const QString PATCH_NEEDS_LOGIN = QStringLiteral("needs-login");
inline constexpr double PATCH_FRESH_SECONDS = 60;

// A game start that waits for the patch run: the login's reply and its
// distribution.
struct PendingLaunch {
    QVariantMap response;
    QString distribution;
};

// The parameters of one run.
struct PatchRequest {
    QString distribution;  // empty: live
    bool repair = false;
    QString token;  // empty: none
};

class PatchControl final : public QObject {
    Q_OBJECT

public:
    // Monotonic seconds.
    using Clock = std::function<double()>;
    // Makes a patcher thread for the request, with its window connections
    // made and its reports wired by wireReports(); not started.
    using Launch = std::function<QThread*(const PatchRequest& request)>;
    // Starts the game for a pending launch whose run succeeded.
    using OpenGame = std::function<void(const QVariantMap& response, const QString& distribution)>;

    PatchControl(Launch launch, OpenGame openGame, Clock clock = monotonicSeconds,
                 QObject* parent = nullptr);
    // Stops and waits for the threads it still holds (the shut-down has
    // normally done so already).
    ~PatchControl() override;

    static double monotonicSeconds();

    const QString& patchState() const { return m_state; }
    const QString& patchDistribution() const { return m_request.distribution; }
    const QString& patchToken() const { return m_request.token; }
    bool patchRepair() const { return m_request.repair; }
    const std::optional<double>& patchVerifiedAt() const { return m_verifiedAt; }
    bool restartPatcherPending() const { return m_restartPending; }
    const QVariantMap& manifestInfo() const { return m_manifestInfo; }
    // The current thread (stays after it ended, until the next run).
    QThread* patchThread() const { return m_current.get(); }

    const std::optional<PendingLaunch>& pendingLaunch() const { return m_pendingLaunch; }
    void setPendingLaunch(std::optional<PendingLaunch> launch) {
        m_pendingLaunch = std::move(launch);
    }

    // Asks for a run; the latest request's parameters win.
    void startPatcher(const QString& distribution = {}, bool repair = false,
                      const QString& token = {});

    // A successful login may start the game at once: the last run for this
    // distribution verified every file less than PATCH_FRESH_SECONDS ago.
    bool isFresh(const QString& distribution) const;
    // The game exited: the next Play patches again.
    void forgetVerification() { m_verifiedAt.reset(); }

    // A repair is running or waiting to start.
    bool repairRunning() const { return m_state == PATCH_RUNNING && m_request.repair; }
    // The confirmed repair: no pending launch, and the last request again
    // with every file examined.
    void startRepair();

    // Connects the thread's reports to this object; call from `launch`
    // after the window connections, before the thread starts.
    template <class Thread>
    void wireReports(Thread* thread) {
        connect(thread, &Thread::manifestLoaded, this,
                [this, thread](const QVariantMap& info) { handleManifestLoaded(thread, info); });
        connect(thread, &Thread::patchFinished, this, [this, thread](bool succeeded) {
            handlePatchFinished(thread, succeeded, thread->needsLogin());
        });
        connect(thread, &QThread::finished, this,
                [this, thread] { handlePatcherThreadFinished(thread); });
    }

    // The reports, as the wired connections deliver them on this object's
    // thread.
    void handleManifestLoaded(QThread* sender, const QVariantMap& info);
    void handlePatchFinished(QThread* sender, bool succeeded, bool needsLogin);
    void handlePatcherThreadFinished(QThread* sender);

private:
    void launchPatcherThread();
    bool isStale(QThread* sender) const;

    const Launch m_launch;
    const OpenGame m_openGame;
    const Clock m_clock;

    QString m_state = PATCH_RUNNING;
    PatchRequest m_request;
    std::optional<double> m_verifiedAt;
    bool m_restartPending = false;
    std::optional<PendingLaunch> m_pendingLaunch;
    QVariantMap m_manifestInfo;

    std::unique_ptr<QThread> m_current;
    bool m_currentFinished = false;  // its `finished` has arrived
    // Replaced threads whose `finished` has not arrived yet.
    std::vector<std::unique_ptr<QThread>> m_retired;
};

}  // namespace launcher
