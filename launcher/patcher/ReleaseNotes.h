#pragma once

// What the release-notes decision reads and writes, apart from the run:
// "version.txt" and the release feed's answer.

#include "launcher/globals/Expected.h"
#include "launcher/patcher/PatchFiles.h"

#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

inline constexpr const char* VERSION_FILE = "version.txt";
// "version.txt" holds one version; anything longer is not one.
inline constexpr std::size_t MAX_VERSION_FILE_BYTES = 4096;
inline constexpr std::size_t MAX_RELEASE_FEED_BYTES = 4 * 1024 * 1024;

// The version whose notes were last shown, whitespace stripped from both
// ends; empty when the file is missing, unreadable or too long.
std::string readSavedVersion(const std::string& path = VERSION_FILE);

// Writes `version` exactly, with no line end, truncating the file first.
std::optional<OsError> writeVersionFile(const std::string& version,
                                        const std::string& path = VERSION_FILE);

// The feed version of a feed item's "version": the text between its first
// "v" and the next one (or the end); nothing when it has no "v".
std::optional<std::string> feedVersionOf(std::string_view version);

// The feed version of the newest release in the feed's body, or why there
// is none (with the feed's text escaped for a log line).
Expected<std::string> releaseFeedVersion(const std::string& body);

}  // namespace launcher::patcher
