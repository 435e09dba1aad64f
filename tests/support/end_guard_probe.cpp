// Tests that end their own process before they reach their end, and two
// that do reach it, for the end guard's test (test_end_guard.cpp). They are
// registered as every test program of the suite is, in a CTest folder of
// their own that the suite's run never enters.
#include "launcher/platform/ProcessEnd.h"
#include "tests/support/EndMark.h"

#include <gtest/gtest.h>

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

TEST(RunsToItsEnd, AndPasses) {
    // A test program it started could otherwise take the mark off for it.
    EXPECT_EQ(std::getenv(launcher::test::END_MARK_VARIABLE), nullptr);
}

TEST(RunsToItsEnd, AndFailsByItsOwnCheck) {
    ADD_FAILURE() << "the probe's own check";
}

}  // namespace
