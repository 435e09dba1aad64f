// The main of the web-view tests. Each test process starts an X server of
// its own and a real web engine on it; listing the tests needs neither.
// With VELMORA_TEST_DESKTOP=openbox a window manager runs on that server
// too, from before the first window to the end.

#include "tests/gui/GuiTest.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    std::unique_ptr<launcher::test::XvfbDisplay> display;
    std::unique_ptr<launcher::test::WindowManager> manager;
    try {
        display = std::make_unique<launcher::test::XvfbDisplay>(1280, 1024);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no X server for the web views: %s\n", error.what());
        return 1;
    }
    try {
        if (qEnvironmentVariable("VELMORA_TEST_DESKTOP") == QLatin1String("openbox"))
            manager = std::make_unique<launcher::test::WindowManager>(display->name());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no window manager for the web views: %s\n", error.what());
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(display->name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    // The web engine's sandbox refuses to run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    // The engine describes its set-up at every start.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (!launcher::test::setUpGuiTests())
        return 1;
    return RUN_ALL_TESTS();
}
