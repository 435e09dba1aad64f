/*
 * A QThread polls one shared GameProcess every period, emits the exit code once and then ends.
 * Between polls it sleeps in short slices so that an interruption request stops it quickly. The
 * destructor interrupts and joins the thread, so the shared process outlives any poll still
 * running.
 */
#include "launcher/play/GameMonitorThread.h"

#include "launcher/globals/Log.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace launcher {

namespace {

// How often a sleeping watch looks at the interruption request, so that
// quitting the launcher does not wait a whole period.
constexpr std::chrono::milliseconds INTERRUPTION_STEP{50};

}  // namespace

GameMonitorThread::GameMonitorThread(std::shared_ptr<GameProcess> gameProgress,
                                     std::chrono::milliseconds period)
    : QThread(nullptr), m_gameProgress(std::move(gameProgress)), m_period(period) {}

GameMonitorThread::~GameMonitorThread() {
    requestInterruption();
    wait();
}

// With the 1000 ms default period this makes about 20 slices of at most 50 ms. The final check
// keeps an interruption that arrived during the last slice from starting another poll.
bool GameMonitorThread::sleepPeriod() {
    const QDeadlineTimer deadline(m_period);
    while (!deadline.hasExpired()) {
        if (isInterruptionRequested())
            return false;
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        QThread::msleep(static_cast<unsigned long>(std::min(left, INTERRUPTION_STEP).count()));
    }
    return !isInterruptionRequested();
}

void GameMonitorThread::run() {
    while (!isInterruptionRequested()) {
        // poll() also reports a process that can no longer be asked as code 0; error() tells that
        // case apart, so it is logged before the code is sent.
        if (const auto code = m_gameProgress->poll()) {
            if (const auto error = m_gameProgress->error())
                logLine(":LauncherCore: Could not watch the game any more: " +
                        escapeControls(error->message));
            emit EXIT_SIGNAL(QVariant::fromValue(static_cast<qint64>(*code)));
            return;
        }
        if (!sleepPeriod())
            return;
    }
}

}  // namespace launcher
