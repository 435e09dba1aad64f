#pragma once

#include "launcher/globals/Platform.h"

#include <QString>

#include <optional>

namespace launcher::gui {

// What the main window needs to know about the process it runs in. The
// window is given this and reads no globals, so every platform's layout and
// the test-environment variant are built and tested on any machine.
struct WindowEnvironment {
    Platform platform = CURRENT_PLATFORM;
    // The loaded test environment's domain; nothing in production.
    std::optional<QString> testDomain;
    // The text of the launcher version label ("Launcher v1.7.21", with the
    // test domain in a test environment).
    QString launcherVersionText;

    // This process's values.
    static WindowEnvironment fromGlobals();
};

}  // namespace launcher::gui
