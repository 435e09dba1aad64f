#pragma once

#include <string>

namespace launcher::test {

// The end guard (end_guard.cpp) runs every test program of the suite: it
// makes a file, names it in this variable, and counts the run as passed
// only when the file is gone and the status is 0. The program takes the
// file off once all its tests have run to their end and passed, so a
// process that ends with 0 before that (a stray exit, the launcher's end
// at once) fails.
inline constexpr const char* END_MARK_VARIABLE = "VELMORA_TEST_END_MARK";
// What the guard's mark is: a regular file of this name and text, so that
// a variable left over by hand names nothing that a program removes.
inline constexpr const char* END_MARK_NAME_PREFIX = "velmora-end-mark.";
inline constexpr const char* END_MARK_TEXT = "The test program has not reached its end.\n";

#ifndef _WIN32
// Makes a mark as the guard names it, in TMPDIR (else /tmp): its path, or
// nothing with `error` set.
std::string makeEndMark(std::string& error);
#endif

// The test program's side, plain C++ so that the Win32 test programs share
// it. take() reads the variable and removes it, so that no child program
// takes the mark off for its parent; call it first in main, while the
// process has one thread (takeEndMarkAlone, TestProgram.h, makes sure).
class EndMark final {
public:
    static EndMark take();
    // Takes the mark off, only in the process that took it (a copy made by
    // fork that runs on to the program's end is not that process) and only
    // when it is the guard's. False, said on standard error, when the mark
    // is there but cannot be taken off: the run must then fail by its
    // status, since the guard would read the mark as an early end.
    bool reached() const;

    EndMark(EndMark&&) = default;
    EndMark& operator=(EndMark&&) = default;
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;

private:
    EndMark() = default;

    std::string m_path;
    long m_taker = 0;
};

}  // namespace launcher::test
