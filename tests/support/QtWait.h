#pragma once

#include <chrono>
#include <functional>

class QSignalSpy;

namespace launcher::test {

// How long a wait for an event may take before the test calls it a fault:
// far more than a busy machine needs, so only a fault reaches it.
inline constexpr std::chrono::seconds FAULT_BOUND{60};
// The same for Qt's own waits, which count milliseconds (and wait five
// seconds unless told).
inline constexpr int FAULT_BOUND_MS =
    static_cast<int>(std::chrono::milliseconds(FAULT_BOUND).count());

// Runs the Qt event loop until `done` answers true or the time runs out;
// answers whether `done` came true.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = FAULT_BOUND);

// Waits until the spy has recorded at least `count` signals.
bool waitForSignals(QSignalSpy& spy, int count = 1,
                    std::chrono::milliseconds timeout = FAULT_BOUND);

}  // namespace launcher::test
