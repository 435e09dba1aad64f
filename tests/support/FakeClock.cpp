#include "tests/support/FakeClock.h"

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

}  // namespace launcher::test
