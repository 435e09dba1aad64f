#pragma once

// The launcher's own files and folders, which share the game folder (on
// Windows the install folder is the game folder). The game's manifest may
// not name them: the launcher's code changes only through its signed
// self-update.

#include "launcher/globals/TestEnvironment.h"

#include <string>
#include <string_view>
#include <vector>

namespace launcher::patcher {

// launcher.exe, the versioned runtime folder "Launcher", "launcher-updates",
// "logs", the update lock, "hashcache.json", "version.txt", and
// "test-environment.json" with its settings file and, when one is loaded,
// the CA file that it names.
std::vector<std::string> launcherPlaces(const TestEnvironment* environment);

// Whether a path relative to the game folder, normalised lexically with "/"
// between its parts, is or lies below one of `places`, letter case ignored.
bool isLauncherPlace(std::string_view normalisedPath, const std::vector<std::string>& places);

}  // namespace launcher::patcher
