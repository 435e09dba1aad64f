// The main of the web-view tests. Each test process starts an X server of
// its own and a real web engine on it; listing the tests needs neither.
// With VELMORA_TEST_DESKTOP=openbox a window manager runs on that server
// too, from before the first window to the end.

#include "tests/gui/DisplayTestMain.h"
#include "tests/support/WebEngineEnvironment.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <unistd.h>

int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::presetWebEngineEnvironment();
    const bool openbox = qEnvironmentVariable("VELMORA_TEST_DESKTOP") == QLatin1String("openbox");
    using Desktop = launcher::test::XvfbDisplay::Desktop;
    return launcher::test::runOnOwnDisplay(
        program, argc, argv, openbox ? Desktop::WithWindowManager : Desktop::Bare,
        openbox ? "no X server with a window manager for the web views"
                : "no X server for the web views",
        [](launcher::test::XvfbDisplay&) {
            // The web engine's sandbox refuses to run as root.
            if (::geteuid() == 0)
                qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
            // The engine describes its set-up at every start.
            QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        });
}
