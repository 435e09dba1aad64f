#pragma once

namespace launcher {
class LauncherCore;
}

namespace launcher::entry {

// A hook on the main window's first paint, called once the core has been
// initialised. The launcher's own does nothing; the start-up benchmark
// builds the launcher with one that marks the moment (bench/).
void markFirstPaint(LauncherCore& app);

}  // namespace launcher::entry
