#include "tests/support/PlainTestProgram.h"

#include "tests/support/TestProgram.h"

#include <cstdlib>

namespace launcher::test {

PlainTestProgram::PlainTestProgram() : m_endMark(takeEndMarkAlone()) {
    failTheTestThatEndsTheProcess();
}

PlainTestProgram::~PlainTestProgram() {
    // main has returned; a mark left in place must fail the run by its status.
    if (!m_endMark.reached())
        std::exit(1);
}

}  // namespace launcher::test
