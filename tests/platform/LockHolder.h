#pragma once

#include <QProcess>

#include <filesystem>
#include <string>

namespace launcher::test {

// The update lock held by a real second process (tests/platform/lock_holder).
class LockHolder {
public:
    LockHolder() = default;
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Starts the holder on `lockFile`; answers its first line ("held" or "busy").
    std::string start(const std::filesystem::path& lockFile);
    // Drops the hold; fails the current test unless the holder confirms.
    void release();
    // SIGKILL, no clean-up in the holder; waits until it is reaped.
    void killHard();
    qint64 pid() const { return m_process.processId(); }

private:
    std::string line();

    QProcess m_process;
};

}  // namespace launcher::test
