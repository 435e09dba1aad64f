#include "tests/gui/GuiTest.h"
#include "tests/support/OffscreenPlatform.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WebEngineEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSoundEffect>

int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::presetWebEngineEnvironment();
    launcher::test::keepOffTheCallersDisplay();
    // "<QT_SCALE_FACTOR>,<whole render scale>": the screen that CTest chose.
    const QByteArray screen = qgetenv("VELMORA_TEST_SCREEN");
    if (!screen.isEmpty())
        qputenv("QT_SCALE_FACTOR", screen.split(',').value(0));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!launcher::test::setUpGuiTests())
        return 1;
    const int result = program.runAllTests();
    // Qt 6.4's sample cache deadlocks at process exit when its loader thread
    // is still reading a sound, which a test that ends right after the first
    // click leaves it doing.
    for (const QSoundEffect* sound : app.findChildren<QSoundEffect*>())
        launcher::test::waitUntil([&] { return sound->status() != QSoundEffect::Loading; });
    return result;
}
