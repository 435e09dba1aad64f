#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace launcher {

inline constexpr const char* LOCK_NAME = "launcher-updating.lock";

// Keeps launchers (processes) from updating at the same time: a lock file in
// the working folder, held while one of them patches the game or installs a
// launcher update. Inside one process the hold is counted, so its threads
// share it. A lock file that cannot be used at all is logged and ignored:
// the lock is a safeguard and never stops an update.
class UpdateLock {
public:
    explicit UpdateLock(QString path = QString::fromLatin1(LOCK_NAME));
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Takes the lock, or one more hold when this process already has it.
    // False only when another process holds it for the whole time-out.
    bool acquire(int timeoutMs = 0);
    // Drops one hold; the last one gives the lock file back. Does nothing
    // when this process holds nothing.
    void release();
    // Whether another process holds the lock, waiting up to waitMs for it to
    // let go. False in the process that holds it itself.
    bool heldElsewhere(int waitMs = 0);
    // Takes the lock however long another process keeps it. `waiting` is
    // called once, after the first failed attempt; `cancelled` is asked
    // after every failed attempt and ends the wait with false.
    bool acquireWaiting(std::function<bool()> cancelled, std::function<void()> waiting,
                        int stepMs = 500);

    // The lock file as named, possibly relative.
    const QString& name() const { return m_name; }
    // The absolute path, once the lock has been used.
    std::optional<QString> path() const;
    // The number of holds this process has taken and not released.
    int depth() const;

    // Test seam: the path is fixed again at the next use, as before the
    // first. Does nothing while a hold is taken: a held lock never moves.
    void forgetPathForTesting();

private:
    // A new lock file object for one attempt; fixes the absolute path at
    // the first call. The caller holds m_mutex.
    std::unique_ptr<QLockFile> lockFile();

    const QString m_name;
    std::optional<QString> m_path;
    std::unique_ptr<QLockFile> m_file;  // set while a hold has the file locked
    int m_depth = 0;
    mutable std::mutex m_mutex;  // held for the whole of acquire and release
};

// The one lock of the launcher process, on LOCK_NAME in the working folder
// as it is at the first use.
extern UpdateLock LOCK;

}  // namespace launcher
