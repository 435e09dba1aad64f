#pragma once

#include "tests/support/EndMark.h"

namespace launcher::test {

// The end guard's mark for a program that is a test by itself, without a
// test framework: its end is the return from main. Made first thing in
// main, while the process has one thread; it takes the mark off when main
// returns, after everything main made is gone. The launcher's end at once
// fails it too (TestProgram.h).
class PlainTestProgram final {
public:
    PlainTestProgram();
    ~PlainTestProgram();
    PlainTestProgram(const PlainTestProgram&) = delete;
    PlainTestProgram& operator=(const PlainTestProgram&) = delete;

private:
    EndMark m_endMark;
};

}  // namespace launcher::test
