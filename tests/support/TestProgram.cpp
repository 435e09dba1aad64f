#include "tests/support/TestProgram.h"

#include "launcher/platform/ProcessEnd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace launcher::test {

namespace {

void failTheTestThatMeetsTheEnd(int status) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "The test program";
    std::fprintf(stderr,
                 "\n%s fails: the code under test ended the process at once with status %d "
                 "before the test reached its end.\n",
                 name.c_str(), status);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void failTheTestThatEndsTheProcess() {
    platform::setProcessEndWatchForTesting(&failTheTestThatMeetsTheEnd);
}

TestProgram::TestProgram() : m_endMark(EndMark::take()) {
    failTheTestThatEndsTheProcess();
}

int TestProgram::runAllTests() const {
    const int result = RUN_ALL_TESTS();
    m_endMark.reached();
    return result;
}

}  // namespace launcher::test
