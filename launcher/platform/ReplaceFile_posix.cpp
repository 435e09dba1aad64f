/*
 * Renames `from` onto `to`, replacing a file already there as POSIX rename does; a failure gives
 * errno's strerror text.
 */
#include "launcher/platform/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace launcher::platform {

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace launcher::platform
