#pragma once

// Every read of a file from outside has a bound. Qt-free.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace launcher {

// The whole content of a regular file of at most `maxBytes`; nothing when
// it is missing, not a regular file, unreadable or larger.
std::optional<std::string> read_bounded(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace launcher
