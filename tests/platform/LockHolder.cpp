/*
 * Drives the lock holder as a child QProcess, talking to it over its standard streams. start
 * launches it and returns its first reply, release sends a command and checks the answer, and
 * killHard ends and reaps it. Every reply goes through line, which waits at most ten seconds for a
 * whole line.
 */
#include "tests/platform/LockHolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace launcher::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

LockHolder::~LockHolder() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input ends the holder's read loop, so it can exit on its own before any kill is
    // needed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(60000)) {
        m_process.kill();
        m_process.waitForFinished(60000);
    }
}

std::string LockHolder::start(const std::filesystem::path& lockFile) {
    m_process.start(QStringLiteral(LOCK_HOLDER_PATH), {QString::fromStdString(lockFile.string())});
    if (!m_process.waitForStarted(60000))
        return "not started";
    return line();
}

void LockHolder::release() {
    m_process.write("release\n");
    m_process.waitForBytesWritten(5000);
    ASSERT_EQ(line(), "released");
}

void LockHolder::killHard() {
    m_process.kill();                               // SIGKILL: no clean-up in the holder
    ASSERT_TRUE(m_process.waitForFinished(60000));  // reaped, so its pid is gone
}

std::string LockHolder::line() {
    const auto start = Clock::now();
    while (!m_process.canReadLine()) {
        if (Clock::now() - start > std::chrono::seconds(10))
            return "no line";
        // A child that has already exited will never send a line, so the wait stops without using
        // up the ten seconds.
        if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
            return "no line";
    }
    return m_process.readLine(256).trimmed().toStdString();
}

}  // namespace launcher::test
