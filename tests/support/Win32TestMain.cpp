// The main of the Win32 test programs, which run under wine64: the end
// guard's mark (EndMark.h) is taken off once every test has run to its end
// and passed. Wine hands the guard's path on as it is: a path from the
// root, on the drive of the program's folder, which is Z:, Wine's mapping
// of / (a build folder inside a prefix's drive would fail every test).
#include "tests/support/EndMark.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const launcher::test::EndMark endMark = launcher::test::EndMark::take();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Kept after a failure, so that no later end with 0 hides it.
    if (result != 0)
        return result;
    return endMark.reached() ? 0 : 1;
}
