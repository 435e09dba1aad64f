#include "launcher/gui/WindowEnvironment.h"

#include "launcher/globals/globals.h"

#include <QGuiApplication>
#include <QOpenGLContext>

namespace launcher::gui {

WindowEnvironment WindowEnvironment::current(const QString& dataDir) {
    const Globals& g = globals();
    WindowEnvironment environment;
    if (g.TEST_ENVIRONMENT)
        environment.testDomain = QString::fromStdString(g.TEST_ENVIRONMENT->domain);
    environment.launcherVersionText = QString::fromStdString(g.LAUNCHER_VERSION_TEXT);
    environment.dataDir = dataDir;
    // Only other systems' windows hold an OpenGL widget.
    environment.openGL = environment.platform != Platform::Windows && openGLAvailable();
    return environment;
}

bool openGLAvailable() {
    // The offscreen platform makes OpenGL contexts wherever an X display is
    // at hand, but its windows cannot show an OpenGL widget: the first
    // flush of such a window ends the process.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    if (const QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        return shared->isValid();
    QOpenGLContext probe;
    return probe.create();
}

}  // namespace launcher::gui
