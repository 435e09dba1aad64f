#include <gtest/gtest.h>
#include <QCoreApplication>

// Every test program has a Qt application object, so that timers, queued
// signals and QSignalSpy work in any test.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
