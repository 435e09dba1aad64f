#include "launcher/patcher/SafePaths.h"

#include "launcher/text/Ascii.h"

#include <algorithm>
#include <vector>

namespace launcher::patcher {

namespace {

// The names that Windows gives to devices, in any letter case and also with
// an extension: "nul.txt" is the null device too.
bool isDeviceName(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    // Three letters; or three and a digit (four bytes), or three and a
    // superscript digit (five bytes).
    if (base.size() < 3 || base.size() > 5)
        return false;
    const std::string lower = text::asciiLowered(base);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul")
        return true;
    if (lower.size() < 4 || (lower.compare(0, 3, "com") != 0 && lower.compare(0, 3, "lpt") != 0))
        return false;
    // One digit, or a superscript one, two or three.
    const std::string_view number = std::string_view(lower).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

// Whether Windows can hold this as the name of one file or folder: no colon
// (a drive or a data stream), no device name, and no dot or blank at the
// end, which Windows strips. The same manifest serves Windows players, so
// the rule holds on every system.
bool windowsCanHold(std::string_view part) {
    return part.find(':') == std::string_view::npos && !isDeviceName(part) && part.back() != '.' &&
           part.back() != ' ';
}

// The system cuts a name at a NUL byte, so "a\0x", "a\0x.part" and "a"
// would all be one file.
bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Server-given paths: a backslash separates too.
bool isNormalised(std::string_view path) {
    return isNormalRelative(path, true);
}

}  // namespace

bool isNormalRelative(std::string_view path, bool backslashSeparates) {
    if (path.empty() || (backslashSeparates && path.find('\\') != std::string_view::npos))
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

std::string normaliseRelative(std::string_view path) {
    // Most manifest paths are: no list of parts to build.
    if (isNormalised(path))
        return std::string(path);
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

bool is_safe_relpath(std::optional<std::string_view> path) {
    if (!path || path->empty())
        return true;
    if (hasNul(*path))
        return false;
    if (path->front() == '/' || path->front() == '\\')
        return false;
    std::size_t start = 0;
    while (start <= path->size()) {
        const std::size_t end = std::min(path->find_first_of("/\\", start), path->size());
        const std::string_view part = path->substr(start, end - start);
        start = end + 1;
        if (!part.empty() && part != "." && part != ".." && !windowsCanHold(part))
            return false;
    }
    // A path in normal form holds no ".." at all.
    if (isNormalised(*path))
        return true;
    const std::string normalised = normaliseRelative(*path);
    return normalised != ".." && normalised.rfind("../", 0) != 0;
}

bool is_plain_filename(std::string_view name) {
    return !name.empty() && !hasNul(name) && name.find_first_of("/\\") == std::string_view::npos &&
           name != "." && name != ".." && windowsCanHold(name);
}

}  // namespace launcher::patcher
