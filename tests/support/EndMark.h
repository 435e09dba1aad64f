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

// The test program's side, plain C++ so that the Win32 test programs share
// it. take() reads the variable and removes it, so that no child program
// takes the mark off for its parent; call it first in main, while the
// process has one thread (takeEndMarkAlone, TestProgram.h, makes sure).
// reached() takes the file off.
class EndMark final {
public:
    static EndMark take();
    void reached() const;

    EndMark(EndMark&&) = default;
    EndMark& operator=(EndMark&&) = default;
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;

private:
    EndMark() = default;

    std::string m_path;
};

}  // namespace launcher::test
