#include "tests/support/OffscreenPlatform.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WebEngineEnvironment.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>

#include <unistd.h>

// Every test program has a Qt application object, so that timers, queued
// signals and QSignalSpy work in any test.
int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::presetWebEngineEnvironment();
    launcher::test::keepOffTheCallersDisplay();
    // Launchers that tests start inherit this: the web engine's sandbox
    // refuses to run as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return program.runAllTests();
}
