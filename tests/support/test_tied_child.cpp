// What a tied child gets from the test that starts it: the signals it ends
// by, whatever the test thread blocks or ignores, and a descriptor handed
// over under its own number.
#include "tests/support/TiedChild.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace launcher::test {
namespace {

// How the child ended, once it has; -1 when it has not within a minute
// (it is then killed and collected).
int endOf(pid_t pid) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool done = handle >= 0 && ::poll(&ended, 1, 60'000) == 1;
    if (handle >= 0)
        ::close(handle);
    if (!done)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return done ? status : -1;
}

// Where the process keeps SIGTERM from ending it: "SigBlk" (blocked, so it
// would stay pending), "SigIgn" (ignored), as /proc shows it.
std::string sigtermHeldBy(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string held;
    for (std::string line; std::getline(status, line);) {
        for (const std::string field : {"SigBlk", "SigIgn"}) {
            if (line.starts_with(field + ":") &&
                (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (SIGTERM - 1) & 1))
                held += field;
        }
    }
    return held;
}

// A shell child that has set its SIGTERM `trap` once it runs: the loop
// after it runs until a signal ends it. -1 when it could not start or did
// not say it was ready.
pid_t startTrapping(const std::string& trap) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    TiedChildStart start;
    start.arguments = {"sh", "-c", trap + "; echo >&3; exec 3>&-; while :; do sleep 0.1; done"};
    start.handOver = ready[1];
    start.handOverAs = 3;
    pid_t child = -1;
    try {
        child = startTiedChild(std::move(start));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    ::close(ready[1]);
    char line = 0;
    const bool trapSet = child > 0 && ::read(ready[0], &line, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && !trapSet) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// A child that misses the first SIGTERM, as Xvfb can just before it sleeps,
// ends by a later one, not by the kill past the fault bound.
TEST(TiedChild, EndingAsksAgainUntilTheChildHasEnded) {
    const pid_t child = startTrapping("trap 'trap - TERM' TERM");
    ASSERT_GT(child, 0) << "the child did not set its trap";
    const int status = endTiedChild(child);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A child that ignores SIGTERM is killed once the bound has passed; the
// bound is shorter here than the fault bound of the fixtures.
TEST(TiedChild, AChildThatIgnoresSigtermIsKilledPastTheBound) {
    const pid_t child = startTrapping("trap '' TERM");
    ASSERT_GT(child, 0) << "the child did not set its trap";

    // Ended on a thread of its own, so that an end that never comes is seen
    // here as a failure.
    std::atomic<int> status{-2};
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        status = endTiedChild(child, std::chrono::milliseconds(500));
        ended = true;
    });
    if (!waitUntil([&] { return ended.load(); })) {
        ADD_FAILURE() << "the child that ignores SIGTERM was never killed";
        ::kill(child, SIGKILL);
    }
    ending.join();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status.load())) << status;
    EXPECT_EQ(WTERMSIG(status.load()), SIGKILL);
}

// The death signal comes when the starting thread ends; a child that kept
// the test thread's blocked SIGTERM, or its ignored one, would run on.
TEST(TiedChild, EndsWithItsThreadWhateverThatThreadDidWithSigterm) {
    const struct {
        const char* what;
        bool block;
        bool ignore;
    } cases[] = {
        {"blocked in the starting thread", true, false},
        {"ignored by the process", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t child = -1;
        std::string failure;
        std::string held;
        std::thread starter([&] {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            if (c.block)
                ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
            struct sigaction ignored = {};
            struct sigaction before = {};
            ignored.sa_handler = SIG_IGN;
            if (c.ignore)
                ::sigaction(SIGTERM, &ignored, &before);
            try {
                TiedChildStart start;
                start.arguments = {"sleep", "600"};
                child = startTiedChild(start);
                // It has run its exec: what it keeps now, it keeps.
                held = sigtermHeldBy(child);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (c.ignore)
                ::sigaction(SIGTERM, &before, nullptr);
        });
        starter.join();
        ASSERT_GT(child, 0) << failure;
        if (!held.empty()) {
            ADD_FAILURE() << "the child keeps SIGTERM from ending it: " << held;
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            continue;
        }
        const int status = endOf(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << (status == -1 ? "still running a minute after its thread ended"
                             : "ended with " + std::to_string(status));
    }
}

// dup2 onto the same number keeps close-on-exec: the child would find
// nothing there.
TEST(TiedChild, ADescriptorHandedOverUnderItsOwnNumberReachesTheChild) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string number = std::to_string(ends[1]);
    TiedChildStart start;
    start.arguments = {"bash", "-c", "echo handed >&\"$1\"", "bash", number};
    start.handOver = ends[1];
    start.handOverAs = ends[1];
    pid_t child = -1;
    try {
        child = startTiedChild(start);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    ::close(ends[1]);
    // Read up to the end, which comes when the child has gone.
    std::string written;
    char buffer[64];
    ssize_t got = 0;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        written.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    ASSERT_GT(child, 0);
    const int status = endOf(child);
    EXPECT_EQ(written, "handed\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace launcher::test
