#pragma once

// Which program is the game and what it gets: its file by system and
// distribution, an argument list that holds only its path, and a copy of
// the launcher's environment with the play token and the game server. The
// token goes nowhere else: not into the launcher's own environment (so the
// patch tool never inherits it), not onto a command line. Pure functions of
// the platform, so that every system's branch runs in tests here.

#include "launcher/globals/Expected.h"
#include "launcher/globals/Platform.h"
#include "launcher/platform/Spawn.h"
#include "launcher/play/GameProcess.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Display names of distributions; any other is its name in upper case.
inline const std::map<std::string, std::string, std::less<>> DIST_DISPLAY_NAMES{{"dev", "QA"},
                                                                                {"test", "TEST"}};
std::string distDisplayName(std::string_view distribution);

// A patch manifest's "exec" may name the macOS game only as a file directly
// in the game folder: not empty, no folder part, not beginning with ".".
bool usableMacExec(std::string_view exec);

// The game's file: Windows "morva.exe" or "morva_<d>.exe", macOS the
// manifest's usable "exec" or the default by display name, other systems
// "./morva" or "./morva_<D>".
std::string gameExecutable(Platform platform, std::string_view distribution,
                           std::string_view macExec);

// What the login gave the game.
struct GameLogin {
    std::string token;
    std::string gameserver;
};

struct GameStart {
    std::vector<std::string> arguments;  // only the program's path
    std::vector<std::string> environment;
    std::optional<std::string> workingDirectory;
    // Files given the mode rwxr-xr-x before the start (macOS), failures
    // ignored.
    std::vector<std::string> makeExecutable;
};

// The start of the game from `gameFolder` (the launcher's working folder),
// over a copy of `environment` (the launcher's own).
GameStart gameStart(Platform platform, const std::string& gameFolder, std::string_view distribution,
                    std::string_view macExec, const GameLogin& login,
                    std::vector<std::string> environment);

// Runs the plan on this system.
Expected<std::shared_ptr<GameProcess>, platform::SpawnError> startGame(const GameStart& start);

}  // namespace launcher
