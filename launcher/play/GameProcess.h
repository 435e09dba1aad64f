#pragma once

// The running game, as the launcher started it. The game monitor polls it on
// its thread and the core asks it on the GUI thread, so the exit status is
// kept under a lock once either has seen it: both see one code. Dropping the
// object leaves the game running; the launcher never ends the game.

#include "launcher/globals/Expected.h"
#include "launcher/platform/Spawn.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

class GameProcess final {
public:
    // Starts the game; the system's error when it cannot be started.
    static Expected<std::shared_ptr<GameProcess>, platform::SpawnError> start(
        const std::vector<std::string>& arguments, const platform::SpawnOptions& options);

    std::int64_t pid() const { return m_pid; }

    // Without blocking: nothing while the game runs, else its exit code
    // (a Windows 32-bit status unchanged; minus N for signal N elsewhere).
    // A process that can no longer be asked counts as ended with `error()`
    // set and exit code 0.
    std::optional<std::int64_t> poll();
    bool isRunning() { return !poll().has_value(); }
    // Why the process could not be asked, once that happened.
    std::optional<platform::SpawnError> error() const;

private:
    explicit GameProcess(platform::ChildProcess child);

    mutable std::mutex m_mutex;
    platform::ChildProcess m_child;
    std::int64_t m_pid = -1;
    std::optional<std::int64_t> m_exitCode;
    std::optional<platform::SpawnError> m_error;
};

}  // namespace launcher
