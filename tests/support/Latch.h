#pragma once

#include <condition_variable>
#include <mutex>

namespace launcher::test {

// Holds back whatever waits on it (a loopback service's answer, say) until
// the test opens it. It opens when it ends, so that a failed test leaves
// nothing waiting.
class Latch {
public:
    Latch() = default;
    ~Latch() { open(); }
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

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace launcher::test
