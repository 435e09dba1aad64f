/*
 * Checks the update lock in several settings: counted holds within one process, the file lock as
 * seen by a second process, the takeover of a killed holder's lock, waiting with a question that
 * can cancel, and the process-wide LOCK whose path is fixed at first use. The second process is
 * the lock holder run through LockHolder, whose first reply tells whether it got the lock. The
 * fixture resets LOCK before and after each test and routes log output into a Recorder that keeps
 * whole lines.
 */
#include "launcher/globals/Log.h"
#include "launcher/platform/UpdateLock.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace launcher;
using launcher::test::qpath;
using launcher::test::ScopedWorkingDir;
using launcher::test::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The first line of a lock file names the process that holds it.
std::string lockOwnerPid(const fs::path& lockFile) {
    const std::string content = launcher::test::readFile(lockFile);
    // A content with no newline comes back whole, since find gives npos and substr then takes
    // everything.
    return content.substr(0, content.find('\n'));
}

using Holder = launcher::test::LockHolder;

struct Recorder final : OutputStream {
    std::vector<std::string> lines;
    std::string partial;
    void write(std::string_view text) override {
        partial += text;
        // Only complete lines are kept, and text after the last newline waits in partial. For
        // example, writing "ab" and then "c\nd" stores the line "abc" and leaves "d".
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
            lines.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
    }
    void flush() override {}
};

class UpdateLockTest : public ::testing::Test {
protected:
    // The process lock is the process's: each test finds it as it is at
    // the start of the process, unused and holding nothing.
    void SetUp() override {
        resetProcessLock();
        setStandardStreams(&log, nullptr);
    }
    void TearDown() override {
        setStandardStreams(nullptr, nullptr);
        // This check runs before the reset, which would otherwise hide a hold the test left
        // behind.
        EXPECT_EQ(LOCK.depth(), 0) << "the test left the process lock held";
        resetProcessLock();
    }

    // Releases what a failed test left held, so that the next finds it new.
    static void resetProcessLock() {
        // Each release lowers the count by one, so the loop runs until nothing is held.
        while (LOCK.depth() > 0)
            LOCK.release();
        LOCK.forgetPathForTesting();
    }

    TempDir dir;
    fs::path lockFile = dir / LOCK_NAME;
    Recorder log;
};

}  // namespace

TEST_F(UpdateLockTest, HoldsAreCountedAndTheLastReleaseDeletesTheFile) {
    UpdateLock lock(qpath(lockFile));
    ASSERT_TRUE(lock.acquire());
    ASSERT_TRUE(lock.acquire());
    EXPECT_EQ(lock.depth(), 2);

    lock.release();
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_TRUE(fs::exists(lockFile));
    // While one hold remains, a second process cannot take the lock, and the holder answers busy.
    EXPECT_EQ(Holder().start(lockFile), "busy");

    lock.release();
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_FALSE(fs::exists(lockFile));

    // A release at depth zero is ignored: the count stays zero, the file stays gone, and nothing
    // is logged.
    lock.release();
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(UpdateLockTest, HeldElsewhereWhileAnotherProcessHoldsTheLock) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    UpdateLock lock(qpath(lockFile));

    auto start = Clock::now();
    EXPECT_TRUE(lock.heldElsewhere());
    EXPECT_LT(msSince(start), 1500);

    start = Clock::now();
    // Given 3000 ms, the check keeps trying for the whole time because the holder never lets go,
    // and it takes no hold of its own.
    EXPECT_TRUE(lock.heldElsewhere(3000));
    const auto waited = msSince(start);
    EXPECT_GE(waited, 2900);
    EXPECT_EQ(lock.depth(), 0);

    holder.release();
    // The holder's release deletes the file, and asking afterwards creates none.
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(UpdateLockTest, AnOldLockOfALiveProcessIsNotTakenOver) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    // A copy of the holder's lock file, as Qt wrote it, without the OS lock
    // that also guards the original: only its age could make it look stale.
    const fs::path copy = dir / "copy.lock";
    // The copy keeps the holder's pid on its first line. Even when it is 48 hours old, it is not
    // taken over, because that pid is alive.
    fs::copy_file(lockFile, copy);
    fs::last_write_time(copy, fs::file_time_type::clock::now() - 48h);

    UpdateLock lock(qpath(copy));
    EXPECT_TRUE(lock.heldElsewhere());
    EXPECT_EQ(lockOwnerPid(copy), std::to_string(holder.pid()));
}

TEST_F(UpdateLockTest, TheLockOfAKilledProcessIsTakenOver) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    holder.killHard();
    ASSERT_TRUE(fs::exists(lockFile));  // left behind, and fresh

    UpdateLock lock(qpath(lockFile));
    ASSERT_TRUE(lock.acquire());
    // Taking over rewrites the file with this process's pid.
    EXPECT_EQ(lockOwnerPid(lockFile), std::to_string(::getpid()));
    lock.release();
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(UpdateLockTest, ANegativeTimeOutTriesOnceWithoutWaiting) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    UpdateLock lock(qpath(lockFile));

    const auto start = Clock::now();
    EXPECT_FALSE(lock.acquire(-1));
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(lock.depth(), 0);
}

TEST_F(UpdateLockTest, AcquireWaitingTellsOnceAndStopsAtTheAnswerThatCancels) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    UpdateLock lock(qpath(lockFile));
    constexpr int stepMs = 200;
    constexpr int cancelAt = 4;

    int asked = 0, told = 0;
    const auto start = Clock::now();
    const bool taken =
        lock.acquireWaiting([&] { return ++asked == cancelAt; }, [&] { ++told; }, stepMs);

    // tell runs once, at the first failed attempt. With cancelAt 4 and 200 ms steps the whole wait
    // is at least 800 ms, checked against 95% of that, 760 ms.
    EXPECT_FALSE(taken);
    EXPECT_EQ(told, 1);
    // Asked once after each attempt, and not again once it said yes.
    EXPECT_EQ(asked, cancelAt);
    // Each attempt waited its step for the lock.
    EXPECT_GE(msSince(start), cancelAt * stepMs * 95 / 100);
    EXPECT_EQ(lock.depth(), 0);
    // After the cancel, the other process still owns the file.
    EXPECT_EQ(lockOwnerPid(lockFile), std::to_string(holder.pid()));
}

TEST_F(UpdateLockTest, AcquireWaitingTakesTheLockOnceTheOtherProcessLetsGo) {
    Holder holder;
    ASSERT_EQ(holder.start(lockFile), "held");
    UpdateLock lock(qpath(lockFile));

    int asked = 0, told = 0;
    const bool taken = lock.acquireWaiting(
        [&] {
            // Releasing inside the third question lets the next attempt succeed, so asked stops at
            // 3.
            if (++asked == 3)
                holder.release();
            return false;
        },
        [&] { ++told; }, 100);

    EXPECT_TRUE(taken);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_EQ(lockOwnerPid(lockFile), std::to_string(::getpid()));
    lock.release();
}

TEST_F(UpdateLockTest, AcquireWaitingOnAFreeLockNeitherAsksNorTells) {
    UpdateLock lock(qpath(lockFile));
    int asked = 0, told = 0;
    // A free lock is taken on the first attempt, so neither callback runs.
    EXPECT_TRUE(lock.acquireWaiting([&] { return ++asked, true; }, [&] { ++told; }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(fs::exists(lockFile));
    lock.release();
}

TEST_F(UpdateLockTest, ThreadsOfOneProcessShareTheHold) {
    UpdateLock lock(qpath(lockFile));
    bool first = false, second = false;
    // The hold belongs to the process, not the thread, so a thread can take it and another thread
    // can release it.
    std::thread([&] { first = lock.acquire(); }).join();
    ASSERT_TRUE(first);

    // Another thread gets its hold at once even with a time-out of 0, and
    // the file lock stays this process's.
    std::thread([&] { second = lock.acquire(0); }).join();
    EXPECT_TRUE(second);
    EXPECT_EQ(lock.depth(), 2);
    // Meanwhile another process still finds the file lock held.
    EXPECT_EQ(Holder().start(lockFile), "busy");

    std::thread([&] { lock.release(); }).join();
    EXPECT_TRUE(fs::exists(lockFile));
    lock.release();
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(UpdateLockTest, HeldElsewhereInTheHoldingProcessIsFalseAndKeepsTheCount) {
    UpdateLock lock(qpath(lockFile));
    ASSERT_TRUE(lock.acquire());
    // Asking from the holding process changes neither the count nor the file.
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_FALSE(lock.heldElsewhere(500));
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_TRUE(fs::exists(lockFile));
    lock.release();
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(UpdateLockTest, AnUnusableLockFileIsLoggedAndCountsAsHeld) {
    // blocker is a file, so no lock file can be made under it; missing is a folder that does not
    // exist. Both names are relative to the working directory set just below.
    dir.write("blocker", "a file where a folder should be");
    const ScopedWorkingDir inDir(dir.path());
    for (const char* name : {"blocker/launcher-updating.lock", "missing/launcher-updating.lock"}) {
        SCOPED_TRACE(name);
        log.lines.clear();
        const std::string expected = ":UpdateLock: Could not use " +
                                     (fs::current_path() / name).string() +
                                     " (UnknownError); updating without it";
        UpdateLock lock(QString::fromLatin1(name));

        // An unusable file counts as held: acquire succeeds without waiting and logs one line.
        ASSERT_TRUE(lock.acquire(1000));
        EXPECT_EQ(log.lines, std::vector<std::string>{expected});
        ASSERT_TRUE(lock.acquire());  // a counted hold: no second attempt
        EXPECT_EQ(lock.depth(), 2);
        EXPECT_EQ(log.lines.size(), 1u);
        lock.release();
        lock.release();
        EXPECT_EQ(lock.depth(), 0);

        // Every attempt that reaches the file logs again and succeeds.
        EXPECT_FALSE(lock.heldElsewhere());
        EXPECT_EQ(log.lines, std::vector<std::string>(2, expected));
        EXPECT_EQ(lock.depth(), 0);
        // Nothing was created under either name.
        EXPECT_FALSE(fs::exists(dir / name));
    }
}

TEST_F(UpdateLockTest, TheProcessLockFixesItsPathAtFirstUse) {
    TempDir first, second;
    EXPECT_EQ(LOCK.name(), QString::fromLatin1("launcher-updating.lock"));
    EXPECT_FALSE(LOCK.path().has_value());

    fs::path fixed;
    {
        const ScopedWorkingDir inFirst(first.path());
        fixed = fs::current_path() / LOCK_NAME;
        // The first acquire resolves the relative name against the working directory of that
        // moment and keeps the result.
        ASSERT_TRUE(LOCK.acquire());
        EXPECT_TRUE(fs::exists(fixed));
        LOCK.release();
    }
    EXPECT_EQ(LOCK.path(), std::optional<QString>(qpath(fixed)));

    const ScopedWorkingDir inSecond(second.path());
    // With another working directory, the lock still uses the path fixed in the first one.
    // Releasing deletes that file but keeps the path.
    ASSERT_TRUE(LOCK.acquire());
    EXPECT_TRUE(fs::exists(fixed));
    EXPECT_FALSE(fs::exists(second / LOCK_NAME));
    LOCK.release();
    EXPECT_FALSE(fs::exists(fixed));
    EXPECT_EQ(LOCK.path(), std::optional<QString>(qpath(fixed)));
}
