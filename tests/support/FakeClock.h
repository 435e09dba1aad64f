#pragma once

#include "launcher/update/MonotonicClock.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace launcher::test {

// A monotonic clock whose time moves only when something sleeps on it: a
// sleep returns at once, the time advanced by its length. `onSleep` (when
// set) sees the time after each sleep.
class FakeClock final : public MonotonicClock {
public:
    Clock::time_point now() override;
    void sleepFor(Clock::duration duration) override;

    // Seconds since the clock was made.
    double elapsed();

    std::function<void(double elapsedSeconds)> onSleep;

private:
    std::mutex m_mutex;
    const Clock::time_point m_start = Clock::time_point(std::chrono::hours(1));
    Clock::duration m_advanced{0};
};

}  // namespace launcher::test
