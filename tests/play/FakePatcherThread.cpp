/*
 * Runs a scripted fake patch: run emits the start-up signals, then waits under m_mutex until
 * finishWith stores an end or interruption stops it. The destructor interrupts the thread and
 * joins it.
 */
#include "tests/play/FakePatcherThread.h"

#include <chrono>

namespace launcher::test {

FakePatcherThread::FakePatcherThread(PatchRequest request)
    : QThread(nullptr), m_request(std::move(request)) {}

FakePatcherThread::~FakePatcherThread() {
    requestInterruption();
    // Cleared so that the destructor's interruption still ends the wait after ignoreInterruption.
    // Without this, when no end was given, wait() would block for ever.
    m_ignoresInterruption = false;
    wait();
}

void FakePatcherThread::finishWith(End end) {
    {
        const std::lock_guard lock(m_mutex);
        m_end = end;
    }
    m_changed.notify_all();
}

void FakePatcherThread::run() {
    emit playButtonEnabled(false);
    emit statusUpdate("run " + m_request.distribution);
    emit manifestLoaded({{QStringLiteral("exec"), "game-" + m_request.distribution}});
    std::optional<End> end;
    {
        std::unique_lock lock(m_mutex);
        // Polls every 5 ms because an interruption request does not notify m_changed.
        while (!m_end && (m_ignoresInterruption || !isInterruptionRequested()))
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        end = m_end;
    }
    if (!end)
        return;
    if (*end == End::NeedsLogin)
        m_needsLogin = true;
    emit statusUpdate("ended " + m_request.distribution);
    emit playButtonEnabled(true);
    emit patchFinished(*end == End::Succeed);
}

}  // namespace launcher::test
