#pragma once

// Paths are UTF-8 text throughout the launcher; on Windows a path built
// from a narrow string would be read in the ANSI code page instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace launcher::platform
