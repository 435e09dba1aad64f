// The main of the Win32 test programs, which run under wine64: the end
// guard's mark (EndMark.h) is taken off once every test has run to its
// end. Wine hands the guard's path on as it is, and a path from the root
// names the same file on the drive of the program's folder.
#include "tests/support/EndMark.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const launcher::test::EndMark endMark = launcher::test::EndMark::take();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    endMark.reached();
    return result;
}
