#pragma once

#include "launcher/update/MonotonicClock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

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

// The system's clock with real sleeps, except that its time stands still
// until `released` first answers true (asked at every look at the time), or
// until the fault bound has passed: a wait under test then ends by the
// thing it waits for, or runs out only after the test has seen what must
// come first, however slow the machine.
class HeldClock final : public MonotonicClock {
public:
    // Without `released`, the time moves only after the fault bound.
    explicit HeldClock(std::function<bool()> released = {});

    Clock::time_point now() override;
    void sleepFor(Clock::duration duration) override;

private:
    std::mutex m_mutex;
    std::function<bool()> m_released;
    const Clock::time_point m_start = Clock::now();
    std::optional<Clock::time_point> m_releasedAt;
};

}  // namespace launcher::test
