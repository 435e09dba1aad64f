// Tests that end their own process before they reach their end, and some
// that do reach it, for the end guard's test (test_end_guard.cpp). They are
// registered as every test program of the suite is, in a CTest folder of
// their own that the suite's run never enters.
#include "launcher/platform/ProcessEnd.h"
#include "tests/support/EndMark.h"
#include "tests/support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(EndsEarly, ByExitWithStatusZero) {
    std::exit(0);
}

TEST(EndsEarly, ByQuickExitWithStatusZero) {
    std::_Exit(0);
}

TEST(EndsEarly, ByTheLaunchersEndAtOnce) {
    launcher::platform::endProcessNow(0);
}

// A copy made by fork, without exec, runs on through the program to its
// end; the process that took the mark ends early.
TEST(EndsEarly, AfterACopyOfItReachedTheProgramsEnd) {
    const pid_t copy = ::fork();
    ASSERT_GE(copy, 0);
    if (copy == 0)
        return;
    int status = 0;
    while (::waitpid(copy, &status, 0) < 0) {
    }
    std::_Exit(0);
}

TEST(RunsToItsEnd, AndPasses) {
    // A test program it started could otherwise take the mark off for it.
    EXPECT_EQ(std::getenv(launcher::test::END_MARK_VARIABLE), nullptr);
}

TEST(RunsToItsEnd, AndFailsByItsOwnCheck) {
    ADD_FAILURE() << "the probe's own check";
}

TEST(RunsToItsEnd, AndFailsThenAnExitHandlerEndsWithStatusZero) {
    std::atexit([] { std::_Exit(0); });
    ADD_FAILURE() << "the probe's own check";
}

struct EndsWithZero {
    ~EndsWithZero() { std::_Exit(0); }
};

TEST(RunsToItsEnd, AndFailsThenAStaticDestructorEndsWithStatusZero) {
    static const EndsWithZero endsWithZero{};
    ADD_FAILURE() << "the probe's own check";
}

// The mark's folder (the guard's TMPDIR) read-only for the rest of the
// program: the thread that takes the mark off is this one.
TEST(RunsToItsEnd, AndPassesButItsMarkCannotBeTakenOff) {
    const char* folder = std::getenv("TMPDIR");
    ASSERT_NE(folder, nullptr) << "the row names the mark's folder in TMPDIR";
    static const auto* readOnly = new launcher::test::ReadOnlyFolder(folder);
    ASSERT_EQ(readOnly->error(), "");
}

}  // namespace
