#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// Paths travel as UTF-8 text; these convert at the file-system boundary so
// that no system code page is involved on Windows.
inline std::filesystem::path fsPath(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// `name` in `folder`, joined with `separator` unless the folder ends with it
// or with '/' already; the name alone for an empty folder. For paths of
// another system than this one, which std::filesystem cannot join.
inline std::string joinedPath(std::string_view folder, std::string_view name, char separator) {
    std::string path(folder);
    if (!path.empty() && path.back() != separator && path.back() != '/')
        path += separator;
    path += name;
    return path;
}

}  // namespace launcher
