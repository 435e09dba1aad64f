#pragma once

// The one-step replace: a file written under a temporary name takes its
// final name in a single rename that overwrites what was there, so a reader
// never meets half a file. rename(2) on POSIX, MoveFileExW on Windows (where
// a plain rename refuses an existing target). Qt-free.

#include <optional>
#include <string>

namespace launcher::platform {

// Moves `from` onto `to`, replacing an existing file. Nothing on success;
// else the system's description of the error.
std::optional<std::string> replaceFile(const std::string& from, const std::string& to);

}  // namespace launcher::platform
