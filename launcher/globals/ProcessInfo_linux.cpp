#include "launcher/globals/ProcessInfo.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace launcher::platform {

namespace {

// The argument list of one process is small; this bounds the read.
constexpr std::size_t MAX_COMMAND_LINE_BYTES = 1 << 20;

}  // namespace

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Read a piece at a time: a buffer of the whole bound would be a
    // megabyte of memory touched at every start.
    std::string raw;
    char piece[4096];
    while (raw.size() < MAX_COMMAND_LINE_BYTES) {
        in.read(piece, static_cast<std::streamsize>(
                           std::min(sizeof piece, MAX_COMMAND_LINE_BYTES - raw.size())));
        raw.append(piece, static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(
            raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The program's own path, not the name it was started by: a name found
    // through PATH would otherwise be taken for a file in the working folder.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !args.empty())
        args.front() = self.string();
    return args;
}

std::optional<std::string> environmentVariable(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

bool setEnvironmentVariable(const char* name, const std::string& value) {
    return ::setenv(name, value.c_str(), 1) == 0;
}

bool unsetEnvironmentVariable(const char* name) {
    return ::unsetenv(name) == 0;
}

void ignoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace launcher::platform
