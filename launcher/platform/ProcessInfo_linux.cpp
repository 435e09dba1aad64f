/*
 * Reads the running process's argument list from /proc and its environment through getenv.
 */
#include "launcher/platform/ProcessInfo.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace launcher::platform {

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument in cmdline ends with a NUL: prog NUL -x NUL gives "prog" and "-x", and the
    // last NUL brings start to the size; an unreadable file gives an empty list.
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(
            raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

std::optional<std::string> environmentVariable(const char* name) {
    // A variable set to an empty value gives an empty string, not nothing.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

}  // namespace launcher::platform
