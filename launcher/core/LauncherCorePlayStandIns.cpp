// Stand-ins for the operations of the Play road that the settings actions
// call, until patch control and the game's exit handling exist in the core.
#include "launcher/core/LauncherCore.h"

namespace launcher {

void LauncherCore::repairGameFiles() {}

void LauncherCore::saveSupportBundle(std::optional<int>) {}

void LauncherCore::openLogsFolder() {}

}  // namespace launcher
