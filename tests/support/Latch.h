#pragma once

#include <QScopeGuard>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace launcher::test {

// Holds back whatever waits on it (a loopback service's answer, say) until
// the test opens it. Shared with the handler that waits, which may outlive
// the test's own scope; `openAtEnd()` lets a failed test leave nothing
// waiting.
class Latch {
public:
    Latch() = default;
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    bool isOpen() const {
        const std::lock_guard lock(m_mutex);
        return m_open;
    }
    void waitOpen() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

    // Opens the latch when the returned guard goes.
    static auto openAtEnd(std::shared_ptr<Latch> latch) {
        return qScopeGuard([latch = std::move(latch)] { latch->open(); });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace launcher::test
