#pragma once

#include "tests/support/EndMark.h"

namespace launcher::test {

// What every test program's main does around its tests. Made first thing
// in main, while the process has one thread: it takes the end guard's mark
// (EndMark.h) and makes the launcher's end at once
// (launcher/platform/ProcessEnd.h) fail the test that meets it; for the
// player that end is status 0, for a test it comes before the test's own
// checks. runAllTests() runs the tests and, once all have run to their
// end and passed, takes the mark off.
class TestProgram final {
public:
    TestProgram();
    int runAllTests() const;

private:
    EndMark m_endMark;
};

// The launcher's end at once fails the test that meets it: says so on
// standard error, names the test that runs, and ends with status 1.
void failTheTestThatEndsTheProcess();

// EndMark::take(), which changes the environment, while the process has one
// thread; with another thread running it says so and ends the program.
EndMark takeEndMarkAlone();

}  // namespace launcher::test
