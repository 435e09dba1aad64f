#pragma once

// The clock of every wait and time-out of the self-update: monotonic, so
// that a change of the wall clock neither shortens nor lengthens a wait.
// Tests hand in a clock of their own whose time moves only when waited on.

#include <chrono>
#include <memory>

namespace launcher {

class MonotonicClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~MonotonicClock() = default;
    virtual Clock::time_point now() = 0;
    virtual void sleepFor(Clock::duration duration) = 0;
};

// The system's steady clock, with real sleeps.
std::shared_ptr<MonotonicClock> systemMonotonicClock();

}  // namespace launcher
