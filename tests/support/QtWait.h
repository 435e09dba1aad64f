#pragma once

#include <chrono>
#include <functional>

class QSignalSpy;

namespace launcher::test {

// Runs the Qt event loop until `done` answers true or the time runs out;
// answers whether `done` came true.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the spy has recorded at least `count` signals.
bool waitForSignals(QSignalSpy& spy, int count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace launcher::test
