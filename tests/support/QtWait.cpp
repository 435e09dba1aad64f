/*
 * Waits for a condition or for signals while still running the Qt event loop, so that queued
 * events and signals get delivered during the wait.
 */
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

namespace launcher::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // done is checked before the deadline, so a condition that is already true succeeds even with
    // a zero timeout.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handles events for up to 10 ms, then sleeps 5 ms so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool waitForSignals(QSignalSpy& spy, int count, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return spy.count() >= count; }, timeout);
}

}  // namespace launcher::test
