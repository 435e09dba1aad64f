// Tests that pass only in a process of their own, and some that end badly,
// for test_each_test_apart. CTest never runs them itself.
#include "tests/support/EachTestApart.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

const launcher::test::EachTestApart apart("the probe's tests count the tests of their process",
                                          {"/usr/bin/env", "VELMORA_APART_RUNNER=ran"});

int testsOfThisProcess = 0;

TEST(Apart, IsTheFirstTestOfItsProcess) {
    EXPECT_EQ(++testsOfThisProcess, 1);
}

TEST(Apart, IsAlsoTheFirstTestOfItsProcess) {
    EXPECT_EQ(++testsOfThisProcess, 1);
}

TEST(Apart, RunsAfterTheRunner) {
    const char* runner = std::getenv("VELMORA_APART_RUNNER");
    EXPECT_STREQ(runner, "ran");
}

TEST(Apart, FailsByItsOwnCheck) {
    ADD_FAILURE() << "the probe's own check";
}

TEST(Apart, EndsEarlyWithStatusZero) {
    std::_Exit(0);
}

TEST(Apart, EndsBySignal) {
    std::raise(SIGTERM);
}

}  // namespace
