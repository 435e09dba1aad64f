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
// Its exit status when a program took the address. Every other one means
// nothing opened: a bad argument (1), no such file or folder (2), no
// program on the desktop takes it (3), the one that does failed (4), no
// permission (5); so does an end by a signal, which leaves nothing to vouch
// for an opening.
inline constexpr int OPENER_OPENED = 0;
// How long its end still tells whether anything opened: an opener that
// finds nothing ends at once, while one that runs a browser in the
// foreground ends with the browser, and its status then says nothing of
// the opening.
inline constexpr std::chrono::milliseconds OPENER_ANSWER_TIME{10'000};

// "xdg-open ended with status <status>", or "xdg-open was ended by signal
// <number>" for minus that number, for a log line.
std::string openerEnded(int status);

// Starts `command` (the opener's path first) in a session of its own, its
// standard streams on /dev/null, so that what it opens outlives the
// launcher and holds neither its terminal nor its pipes, and returns at
// once; the launcher never waits for it nor kills it, and collects it when
// it ends. When it ends within `answerTime` other than with OPENER_OPENED,
// `failed` hears its status (minus the signal's number for a signal) on
// `context`'s thread, never after `context` is gone. The error when it
// could not start.
std::optional<SpawnError> startOpener(const std::vector<std::string>& command, QObject* context,
                                      std::function<void(int status)> failed,
                                      std::chrono::milliseconds answerTime = OPENER_ANSWER_TIME);

}  // namespace launcher::platform
