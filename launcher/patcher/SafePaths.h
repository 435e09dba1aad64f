#pragma once

// The checks that keep server-given names inside the game folder. Both "/"
// and "\" separate, and names that Windows cannot hold (a colon, a device
// name such as CON or nul.txt, a dot or blank at the end) are refused, on
// every system.

#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

// Whether a server-given folder stays inside the game folder: absolute
// paths, network shares, drive prefixes, ".." at the front and parts that
// Windows cannot hold are refused; an empty or missing folder is the game
// folder itself.
bool is_safe_relpath(std::optional<std::string_view> path);

// Whether a server-given name is a bare file name: not empty, no separator,
// not "." or "..", and one that Windows can hold.
bool is_plain_filename(std::string_view name);

// Whether a relative path is its own normal form: parts between single "/"
// (no "/" at either end), none of them "." or "..". With
// `backslashSeparates`, a path holding "\" is not (it separates too).
bool isNormalRelative(std::string_view path, bool backslashSeparates);

// A relative path normalised without asking the file system, "/" between
// its parts: "." dropped, ".." cancelling the part before it, leading ".."
// kept; "." when nothing is left.
std::string normaliseRelative(std::string_view path);

}  // namespace launcher::patcher
