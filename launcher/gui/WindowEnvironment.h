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
    // The launcher's data folder, which keeps the cached live background.
    QString dataDir;
    // Whether OpenGL widgets can be drawn here. Qt cannot show a window that
    // holds one where they cannot: it ends the process at the first paint.
    bool openGL = false;

    // This process's values; the data folder is the self-update's to say,
    // so the hub hands it in.
    static WindowEnvironment current(const QString& dataDir);
};

// Whether this process's windows can draw with OpenGL: never on the
// offscreen platform, which cannot show OpenGL widgets even where it makes
// contexts. Free once the application shares its OpenGL contexts (the
// global share context then tells); otherwise it makes one context to find
// out.
bool openGLAvailable();

}  // namespace launcher::gui
