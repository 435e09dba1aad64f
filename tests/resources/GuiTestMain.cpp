#include "tests/support/OffscreenPlatform.h"
#include "tests/support/TestProgram.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

// A GUI application object for tests of images, fonts and icons; the
// offscreen platform needs no display.
int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::keepOffTheCallersDisplay();
#ifdef VELMORA_TEST_SCALE_FACTOR
    // A program built with this stands for a screen of higher pixel density.
    qputenv("QT_SCALE_FACTOR", VELMORA_TEST_SCALE_FACTOR);
#endif
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return program.runAllTests();
}
