// The X server and window manager of the fixtures end with a test that
// aborts, and leave no pipe of whoever ran it open; the display's end waits
// for a server that misses its first SIGTERM.
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether `pid` ends before `deadline`; a child of this process is
// collected then.
bool endsBy(pid_t pid, Clock::time_point deadline) {
    while (true) {
        const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && ::kill(pid, 0) != 0 && errno == ESRCH))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

TEST(XvfbDisplay, ServerAndWindowManagerEndWithATestThatAborts) {
    // What the aborted program leaves comes to this process, which can then
    // tell exactly when it ends: no pid is reused while it is not collected.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char program[] = ABANDONED_DISPLAY;
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    const int started = ::posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ASSERT_EQ(started, 0);

    // Everything the program prints, up to the end of its output: that
    // comes when the last holder of the pipe has gone.
    std::string printed;
    bool closed = false;
    std::optional<Clock::time_point> ended;
    int status = 0;
    const auto giveUp = Clock::now() + 60s;
    while ((!closed || !ended) && Clock::now() < (ended ? *ended + 10s : giveUp)) {
        pollfd readable{output[0], POLLIN, 0};
        if (closed) {
            std::this_thread::sleep_for(20ms);
        } else if (::poll(&readable, 1, 100) == 1) {
            char buffer[256];
            const ssize_t got = ::read(output[0], buffer, sizeof buffer);
            if (got > 0)
                printed.append(buffer, static_cast<std::size_t>(got));
            closed = got == 0;
        }
        if (!ended && ::waitpid(child, &status, WNOHANG) == child)
            ended = Clock::now();
    }
    ::close(output[0]);
    if (ended) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    } else {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ADD_FAILURE() << "the program did not abort";
    }

    std::map<std::string, pid_t> children;
    std::istringstream lines(printed);
    pid_t pid = 0;
    std::string name;
    while (lines >> pid >> name)
        children[name] = pid;
    ASSERT_TRUE(children.contains("Xvfb") && children.contains("openbox")) << printed;

    // One wait for all: ending one would end the other too.
    const auto deadline = Clock::now() + 10s;
    std::map<std::string, bool> gone;
    for (const auto& [process, id] : children)
        gone[process] = endsBy(id, deadline);
    for (const auto& [process, id] : children) {
        EXPECT_TRUE(gone[process]) << process << " outlived the test";
        if (!gone[process]) {
            ::kill(id, SIGKILL);
            ::waitpid(id, nullptr, 0);
        }
    }
    EXPECT_TRUE(closed) << "a process still holds the test's output";
}

// Stands in for Xvfb: names display 99 on the descriptor XvfbDisplay hands
// over as 3, and misses its first SIGTERM, as Xvfb can when it comes just
// before the server sleeps until its next timer.
const char* const SERVER_MISSING_ITS_FIRST_SIGTERM = R"(#!/bin/sh
echo $$ >"$0.pid"
trap 'trap - TERM; echo >"$0.missed"' TERM
echo 99 >&3
exec 3>&-
while :; do sleep 0.1; done
)";

TEST(XvfbDisplay, EndsAServerThatMissesItsFirstSigterm) {
    const launcher::test::TempDir folder;
    const std::filesystem::path server =
        folder.write("stand-in-server", SERVER_MISSING_ITS_FIRST_SIGTERM);
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    auto display = std::make_unique<launcher::test::XvfbDisplay>(
        1280, 800, launcher::test::XvfbDisplay::Desktop::Bare, server.string());
    ASSERT_EQ(display->name(), ":99");
    const pid_t pid = std::stoi(launcher::test::readFile(server.string() + ".pid"));

    // Ended on a thread of its own, so that an end that waits for ever is
    // seen here as a failure.
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        display.reset();
        ended = true;
    });
    const bool endedByItself = launcher::test::waitUntil([&] { return ended.load(); });
    if (!endedByItself) {
        ADD_FAILURE() << "the display's end still waits for a server that missed its first "
                         "SIGTERM";
        ::kill(pid, SIGKILL);
    }
    ending.join();
    EXPECT_TRUE(std::filesystem::exists(server.string() + ".missed"))
        << "the stand-in never got a SIGTERM";
    // Collected: no process of that number is left.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
