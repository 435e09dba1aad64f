/*
 * The launcher's own first-paint hook, which does nothing with the core.
 */
#include "MORVALauncher/PaintMark.h"

namespace launcher::entry {

void markFirstPaint(LauncherCore&) {}

}  // namespace launcher::entry
