#include "launcher/gui/WindowEnvironment.h"

#include "launcher/globals/globals.h"

namespace launcher::gui {

WindowEnvironment WindowEnvironment::fromGlobals() {
    const Globals& g = globals();
    WindowEnvironment environment;
    if (g.TEST_ENVIRONMENT)
        environment.testDomain = QString::fromStdString(g.TEST_ENVIRONMENT->domain);
    environment.launcherVersionText = QString::fromStdString(g.LAUNCHER_VERSION_TEXT);
    return environment;
}

}  // namespace launcher::gui
