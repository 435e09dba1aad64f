/*
 * Guards updating with a lock file shared between launcher processes. A depth count means nested
 * acquires in one process take the file only once. acquire tries the file under a mutex and raises
 * the depth; release lowers it and unlocks the file at zero, so each successful acquire needs one
 * release. A lock file that cannot be used for a reason other than another holder is logged and
 * skipped, but the depth still counts. heldElsewhere probes with an acquire and a release, and
 * acquireWaiting repeats acquire until it succeeds or the caller cancels.
 */
#include "launcher/platform/UpdateLock.h"

#include "launcher/globals/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace launcher {
namespace {

constexpr auto PAUSE_BETWEEN_ATTEMPTS = std::chrono::milliseconds(50);

// Names the error for the log; a value outside the listed ones also reads UnknownError.
const char* lockErrorName(QLockFile::LockError error) {
    switch (error) {
        case QLockFile::NoError:
            return "NoError";
        case QLockFile::LockFailedError:
            return "LockFailedError";
        case QLockFile::PermissionError:
            return "PermissionError";
        case QLockFile::UnknownError:
            return "UnknownError";
    }
    return "UnknownError";
}

}  // namespace

UpdateLock LOCK;

UpdateLock::UpdateLock(QString path) : m_name(std::move(path)) {}

UpdateLock::~UpdateLock() = default;

std::optional<QString> UpdateLock::path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

int UpdateLock::depth() const {
    std::lock_guard lock(m_mutex);
    return m_depth;
}

void UpdateLock::forgetPathForTesting() {
    std::lock_guard lock(m_mutex);
    if (m_depth == 0)
        m_path.reset();
}

// Called only with m_mutex held, from acquire.
std::unique_ptr<QLockFile> UpdateLock::lockFile() {
    // Fixed once: the entry routine sets the working folder (the game
    // folder) before the first use, and later changes must not move the lock.
    if (!m_path)
        m_path = QFileInfo(m_name).absoluteFilePath();
    auto file = std::make_unique<QLockFile>(*m_path);
    // Never take a lock over because of its age, only when its writer is gone.
    file->setStaleLockTime(0);
    return file;
}

bool UpdateLock::acquire(int timeoutMs) {
    std::lock_guard lock(m_mutex);
    // A nested acquire only counts. It never touches the file, so it succeeds even when the file
    // was skipped.
    if (m_depth >= 1) {
        ++m_depth;
        return true;
    }
    auto file = lockFile();
    // Qt waits forever on a negative time-out; ours means "try once".
    if (file->tryLock(std::max(timeoutMs, 0))) {
        m_file = std::move(file);
    } else if (file->error() == QLockFile::LockFailedError) {
        return false;
    } else {
        logLine(":UpdateLock: Could not use " + m_path->toStdString() + " (" +
                lockErrorName(file->error()) + "); updating without it");
    }
    m_depth = 1;
    return true;
}

void UpdateLock::release() {
    std::lock_guard lock(m_mutex);
    if (m_depth == 0)
        return;
    --m_depth;
    // m_file is null when the file was skipped, and then only the depth changes.
    if (m_depth == 0 && m_file) {
        m_file->unlock();
        m_file.reset();
    }
}

// A lock already held inside this process counts as not held elsewhere, since acquire then only
// raises the depth.
bool UpdateLock::heldElsewhere(int waitMs) {
    if (!acquire(waitMs))
        return true;
    release();
    return false;
}

// Each round tries for stepMs and then asks cancelled. waiting is called once, on the first
// failure, and there is a 50 ms pause before the next try. Only success or cancellation ends the
// loop.
bool UpdateLock::acquireWaiting(std::function<bool()> cancelled, std::function<void()> waiting,
                                int stepMs) {
    bool told = false;
    for (;;) {
        if (acquire(stepMs))
            return true;
        if (cancelled())
            return false;
        if (!told) {
            told = true;
            waiting();
        }
        std::this_thread::sleep_for(PAUSE_BETWEEN_ATTEMPTS);
    }
}

}  // namespace launcher
