/*
 * Keeps one patch state and one current patcher thread. startPatcher records the request, then
 * either starts a thread made by the launch hook or, while the current one still runs, interrupts
 * it and marks a restart; handlePatcherThreadFinished carries out that restart. Reports from a
 * non-current thread, or sent while a restart waits, are dropped. A finished run sets the state
 * and the verification time, and may pass a pending launch to openGame.
 */
#include "launcher/play/PatchControl.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace launcher {

PatchControl::PatchControl(Launch launch, OpenGame openGame, Clock clock, QObject* parent)
    : QObject(parent),
      m_launch(std::move(launch)),
      m_openGame(std::move(openGame)),
      m_clock(std::move(clock)) {}

PatchControl::~PatchControl() {
    // Interruption is only a request; wait blocks until each held thread's run has returned, so
    // none of them outlives this object.
    const auto stop = [](const std::unique_ptr<QThread>& thread) {
        if (thread) {
            thread->requestInterruption();
            thread->wait();
        }
    };
    stop(m_current);
    std::for_each(m_retired.begin(), m_retired.end(), stop);
}

double PatchControl::monotonicSeconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void PatchControl::startPatcher(const QString& distribution, bool repair, const QString& token) {
    // The request is stored before the running check, so a waiting restart launches with these
    // parameters and not the stopped run's.
    m_request = {distribution, repair, token};
    m_state = PATCH_RUNNING;
    if (m_current && m_current->isRunning()) {
        m_current->requestInterruption();
        // The new thread starts in handlePatcherThreadFinished once this one has ended; repeated
        // requests meanwhile only replace m_request.
        m_restartPending = true;
        return;
    }
    launchPatcherThread();
}

void PatchControl::launchPatcherThread() {
    std::unique_ptr<QThread> thread(m_launch(m_request));
    if (m_current) {
        // A thread that ended but whose `finished` is still on its way is
        // kept until then: its late reports still name it.
        if (m_currentFinished)
            m_current.reset();
        else
            m_retired.push_back(std::move(m_current));
    }
    m_current = std::move(thread);
    m_currentFinished = false;
    m_current->start();
}

bool PatchControl::isStale(QThread* sender) const {
    // While a restart waits, even the current thread's reports come from the interrupted run.
    return m_restartPending || sender != m_current.get();
}

void PatchControl::handlePatcherThreadFinished(QThread* sender) {
    if (sender == m_current.get()) {
        m_currentFinished = true;
    } else {
        const auto retired =
            std::find_if(m_retired.begin(), m_retired.end(),
                         [sender](const std::unique_ptr<QThread>& t) { return t.get() == sender; });
        if (retired != m_retired.end())
            m_retired.erase(retired);
    }
    // A retired thread's finished also lands here, so the restart can start from it if the current
    // thread has already stopped.
    if (m_restartPending && m_current && !m_current->isRunning()) {
        m_restartPending = false;
        launchPatcherThread();
    }
}

void PatchControl::handleManifestLoaded(QThread* sender, const QVariantMap& info) {
    if (isStale(sender))
        return;
    m_manifestInfo = info;
}

void PatchControl::handlePatchFinished(QThread* sender, bool succeeded, bool needsLogin) {
    if (isStale(sender))
        return;
    m_state = succeeded ? PATCH_READY : needsLogin ? PATCH_NEEDS_LOGIN : PATCH_FAILED;
    // The repair flag belongs to the finished run only; clearing it ends repairRunning.
    m_request.repair = false;
    if (succeeded)
        m_verifiedAt = m_clock();
    else
        m_verifiedAt.reset();
    if (!m_pendingLaunch)
        return;
    const PendingLaunch launch = std::move(*m_pendingLaunch);
    m_pendingLaunch.reset();
    // A launch waiting for another distribution is dropped without starting the game.
    if (succeeded && launch.distribution == m_request.distribution)
        m_openGame(launch.response, launch.distribution);
}

bool PatchControl::isFresh(const QString& distribution) const {
    // Example: verified at 100.0, a clock reading of 159.9 is fresh; 160.0 is not.
    return m_state == PATCH_READY && m_request.distribution == distribution && m_verifiedAt &&
           m_clock() - *m_verifiedAt < PATCH_FRESH_SECONDS;
}

void PatchControl::startRepair() {
    // Dropped first, so the repair's success does not start the game.
    m_pendingLaunch.reset();
    startPatcher(m_request.distribution, true, m_request.token);
}

}  // namespace launcher
