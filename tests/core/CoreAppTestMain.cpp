#include <gtest/gtest.h>

#include <cstdlib>

// The tests of the launcher core make the application object themselves:
// the core is one. CTest runs each test in a process of its own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The window's news panel starts a web engine after the first paint,
    // which refuses to run as root with its sandbox.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return RUN_ALL_TESTS();
}
