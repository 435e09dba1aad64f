#include "tests/support/FakeClock.h"
#include "tests/support/QtWait.h"

#include <thread>
#include <utility>

namespace launcher::test {

MonotonicClock::Clock::time_point FakeClock::now() {
    const std::lock_guard lock(m_mutex);
    return m_start + m_advanced;
}

void FakeClock::sleepFor(Clock::duration duration) {
    {
        const std::lock_guard lock(m_mutex);
        m_advanced += duration;
    }
    if (onSleep)
        onSleep(elapsed());
}

double FakeClock::elapsed() {
    const std::lock_guard lock(m_mutex);
    return std::chrono::duration<double>(m_advanced).count();
}

HeldClock::HeldClock(std::function<bool()> released) : m_released(std::move(released)) {}

MonotonicClock::Clock::time_point HeldClock::now() {
    const std::lock_guard lock(m_mutex);
    // A condition that never comes is a fault: the time runs then, so that
    // the wait under test ends with its own failure, not the test's limit.
    if (!m_releasedAt && ((m_released && m_released()) || Clock::now() - m_start > FAULT_BOUND))
        m_releasedAt = Clock::now();
    return m_releasedAt ? m_start + (Clock::now() - *m_releasedAt) : m_start;
}

void HeldClock::sleepFor(Clock::duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace launcher::test
