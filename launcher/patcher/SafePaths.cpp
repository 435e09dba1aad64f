#include "launcher/patcher/SafePaths.h"

#include <algorithm>
#include <vector>

namespace launcher::patcher {

namespace {

// The byte length of the first UTF-8 character of a text.
std::size_t firstCharacterLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    return std::min(length, text.size());
}

// Whether the second character of a text is a colon: a drive prefix.
bool hasDrivePrefix(std::string_view text) {
    const std::size_t first = firstCharacterLength(text);
    return first < text.size() && text[first] == ':';
}

}  // namespace

std::string normaliseRelative(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(part);
    }
    std::string joined;
    for (const auto part : parts) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return joined.empty() ? "." : joined;
}

// The system cuts a name at a NUL byte, so "a\0x", "a\0x.part" and "a"
// would all be one file.
bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool is_safe_relpath(std::optional<std::string_view> path) {
    if (!path || path->empty())
        return true;
    if (hasNul(*path))
        return false;
    if (path->front() == '/' || path->front() == '\\')
        return false;
    const std::string normalised = normaliseRelative(*path);
    if (hasDrivePrefix(normalised))
        return false;
    return normalised != ".." && normalised.rfind("../", 0) != 0;
}

bool is_plain_filename(std::string_view name) {
    return !name.empty() && !hasNul(name) && name.find_first_of("/\\") == std::string_view::npos &&
           !hasDrivePrefix(name) && name != "." && name != "..";
}

}  // namespace launcher::patcher
