#pragma once

// What the player is told when the game has ended and when a support log is
// saved. Qt-free texts; the core shows them.

#include "build_settings.h"
#include "launcher/globals/Platform.h"

#include <cstdint>
#include <string>

namespace launcher {

// The support address shown to players; a build setting.
inline constexpr const char* SUPPORT_EMAIL = build::SUPPORT_EMAIL;

inline constexpr const char* GAME_STARTED_TEXT = "Have fun!";
inline constexpr const char* GAME_START_FAILED_TEXT = "Could not start the game. Try reinstalling.";
inline constexpr const char* PLAY_AGAIN_TEXT = "Play again?";
inline constexpr const char* CRASHED_TEXT = "The game closed unexpectedly. Play again?";
inline constexpr const char* SUPPORT_LOG_FAILED_TEXT = "Could not save the support log.";

// The warning box after a game that ended with a code other than 0.
struct CrashBox {
    std::string title;
    std::string text;
    std::string informative;
    std::string saveButton;
    std::string openButton;
};
CrashBox crashBox(std::int64_t code, Platform platform = CURRENT_PLATFORM);

// Where a support log goes: the Desktop when the system names one, else
// the logs folder.
struct SupportLogPlace {
    std::string folder;
    bool desktop = false;
};
SupportLogPlace supportLogPlace(const std::string& desktop, const std::string& logsFolder);

// The status line after a support log was saved; `shown` false when no file
// manager could be started to show it.
std::string supportLogSavedText(bool desktop, bool shown = true);

}  // namespace launcher
