#pragma once

// The opener of the Linux desktop (xdg-open), which hands a web address to
// the player's browser and a folder to the file manager. It answers only by
// how it ends, and only once it has looked: a program started for the
// address keeps running on its own. Qt Core, for the watch on the caller's
// thread.

#include "launcher/platform/Spawn.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace launcher::platform {

// The opener's name on the search path.
inline constexpr const char* DESKTOP_OPENER = "xdg-open";
// Its exit statuses that mean nothing was opened: no program on the
// desktop takes the address (3), or the one that does failed (4).
inline constexpr int OPENER_NO_METHOD = 3;
inline constexpr int OPENER_FAILED = 4;
// How long its end still tells whether anything opened: an opener that
// finds nothing ends at once, while one that runs a browser in the
// foreground ends with the browser, and its status then says nothing of
// the opening.
inline constexpr std::chrono::milliseconds OPENER_ANSWER_TIME{10'000};

// "xdg-open ended with status <status>", for a log line.
std::string openerEnded(int status);

// Starts `command` (the opener's path first) in a session of its own, so
// that what it opens outlives the launcher and its terminal, and returns at
// once; the launcher never waits for it nor kills it, and collects it when
// it ends. When it ends within `answerTime` with one of the statuses above,
// `failed` hears that status on `context`'s thread, never after `context`
// is gone. The error when it could not start.
std::optional<SpawnError> startOpener(const std::vector<std::string>& command, QObject* context,
                                      std::function<void(int status)> failed,
                                      std::chrono::milliseconds answerTime = OPENER_ANSWER_TIME);

}  // namespace launcher::platform
