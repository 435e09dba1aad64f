#include "tests/support/OffscreenPlatform.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WebEngineEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

// The tests of the launcher core make the application object themselves:
// the core is one.
int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::presetWebEngineEnvironment();
    launcher::test::presetSettingsHomeVariable();
    launcher::test::keepOffTheCallersDisplay();
    // The core makes the news panel's web view, whose sandbox refuses to run
    // as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return program.runAllTests();
}
