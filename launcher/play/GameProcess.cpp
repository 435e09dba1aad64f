/*
 * Wraps a started child process so that its exit status, once seen, is cached under a mutex. From
 * then on every poll from either thread returns that same code without asking the system again.
 */
#include "launcher/play/GameProcess.h"

#include <utility>

namespace launcher {

GameProcess::GameProcess(platform::ChildProcess child)
    : m_child(std::move(child)), m_pid(m_child.pid()) {}

Expected<std::shared_ptr<GameProcess>, platform::SpawnError> GameProcess::start(
    const std::vector<std::string>& arguments, const platform::SpawnOptions& options) {
    platform::ChildProcess child;
    if (auto error = child.start(arguments, options))
        return Expected<std::shared_ptr<GameProcess>, platform::SpawnError>::failure(
            std::move(*error));
    // The constructor is private, so make_shared cannot reach it; the shared pointer is built from
    // new instead.
    return std::shared_ptr<GameProcess>(new GameProcess(std::move(child)));
}

std::optional<std::int64_t> GameProcess::poll() {
    const std::lock_guard lock(m_mutex);
    // The cached code is returned as is, so the child is asked for its status only up to the first
    // time it reports an end.
    if (m_exitCode)
        return m_exitCode;
    auto result = m_child.poll();
    if (!result) {
        // Nothing can be learnt about it any more; treating it as running
        // would keep the launcher hidden for good.
        m_error = result.error();
        m_exitCode = 0;
    } else {
        m_exitCode = result.value();
    }
    return m_exitCode;
}

std::optional<platform::SpawnError> GameProcess::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace launcher
