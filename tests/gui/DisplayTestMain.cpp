/*
 * Starts a private X server of 1280 x 1024, points Qt's xcb platform at it and away from Wayland,
 * and lets the caller prepare the server. It then builds the QApplication and runs the tests;
 * listing tests needs no server at all.
 */
#include "tests/gui/DisplayTestMain.h"

#include "tests/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>

namespace launcher::test {

int runOnOwnDisplay(const TestProgram& program, int argc, char** argv, XvfbDisplay::Desktop desktop,
                    const char* failure, const std::function<void(XvfbDisplay&)>& prepare) {
    ::testing::InitGoogleTest(&argc, argv);
    // gtest has already parsed the command line, so a list request returns before any server
    // starts.
    if (GTEST_FLAG_GET(list_tests))
        return program.runAllTests();

    std::unique_ptr<XvfbDisplay> display;
    try {
        display = std::make_unique<XvfbDisplay>(1280, 1024, desktop);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", failure, error.what());
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(display->name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    if (prepare)
        prepare(*display);

    QApplication app(argc, argv);
    if (!setUpGuiTests())
        return 1;
    return program.runAllTests();
}

}  // namespace launcher::test
