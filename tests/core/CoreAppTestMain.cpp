#include <gtest/gtest.h>

// The tests of the launcher core make the application object themselves:
// the core is one. CTest runs each test in a process of its own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
