// The start-up benchmark's build of the launcher: it prints one line when
// the main window's canvas has painted for the first time while visible.
#include "MORVALauncher/PaintMark.h"
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Log.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"

namespace launcher::entry {

void markFirstPaint(LauncherCore& app) {
    QObject::connect(app.gui()->mainFrame()->subframe(), &gui::SubFrame::firstPainted, &app,
                     [] { logLine(":bench: first paint"); });
}

}  // namespace launcher::entry
