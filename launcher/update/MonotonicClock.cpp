/*
 * Gives the update code one shared steady clock whose sleeps really block the calling thread.
 */
#include "launcher/update/MonotonicClock.h"

#include <thread>

namespace launcher {
namespace {

class SystemClock final : public MonotonicClock {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleepFor(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<MonotonicClock> systemMonotonicClock() {
    // The function-local static is created once, on first call, and every caller gets that same
    // instance.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace launcher
