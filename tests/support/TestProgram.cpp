/*
 * Sets up the guard around a whole test run. The constructor takes the end mark while only one
 * thread runs, then sends the launcher's immediate process end to a handler that names the running
 * test and exits with status 1. runAllTests runs the tests and reports success only when they
 * passed and the mark was reached.
 */
#include "tests/support/TestProgram.h"

#include "launcher/platform/ProcessEnd.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/LiveThreads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace launcher::test {

namespace {

// Written with write(2): a worker that does not stop may hold stdio's lock.
void failTheTestThatMeetsTheEnd(int status) {
    // current_test_info is null outside a running test, so the message then names the whole
    // program instead.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "The test program";
    const std::string line = "\n" + name +
                             " fails: the code under test ended the process at once with status " +
                             std::to_string(status) + " before the test reached its end.\n";
    // write may take only part of the line, so the loop resumes at the first unwritten byte; it
    // gives up on any error other than EINTR.
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t now = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            break;
        written += static_cast<std::size_t>(now);
    }
    // _Exit ends with status 1 at once, with no atexit handlers or static destructors.
    std::_Exit(1);
}

}  // namespace

void failTheTestThatEndsTheProcess() {
    platform::setProcessEndWatchForTesting(&failTheTestThatMeetsTheEnd);
}

EndMark takeEndMarkAlone() {
    if (liveThreads() > 1) {
        std::fputs("The end guard's mark must be taken before the test program starts a thread.\n",
                   stderr);
        std::exit(1);
    }
    return EndMark::take();
}

TestProgram::TestProgram() : m_endMark(takeEndMarkAlone()) {
    failTheTestThatEndsTheProcess();
}

int TestProgram::runAllTests() const {
    const int result = runTheTests();
    // Kept after a failure, so that no later end with 0 hides it.
    if (result != 0)
        return result;
    // A run whose tests all passed still ends with 1 when reached() is false.
    return m_endMark.reached() ? 0 : 1;
}

}  // namespace launcher::test
