#include "tests/support/PlainTestProgram.h"

#include "tests/support/TestProgram.h"

namespace launcher::test {

PlainTestProgram::PlainTestProgram() : m_endMark(takeEndMarkAlone()) {
    failTheTestThatEndsTheProcess();
}

PlainTestProgram::~PlainTestProgram() {
    m_endMark.reached();
}

}  // namespace launcher::test
