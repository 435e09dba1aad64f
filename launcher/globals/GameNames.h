#pragma once

// Names of the game's files that Qt-free parts need too.

namespace launcher {

// The macOS game of the live distribution when the patch manifest names
// none that may be used.
inline constexpr const char* MAC_DEFAULT_GAME_EXEC = "Velmora (BETA)";

}  // namespace launcher
