#include "launcher/platform/Spawn.h"

#include <string_view>
#include <utility>

namespace launcher::platform {

namespace {

bool needsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

ChildProcess::~ChildProcess() {
    release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_pid(std::exchange(other.m_pid, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, -1);
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

std::string windowsCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty())
            line += ' ';
        if (!needsQuotes(argument)) {
            line += argument;
            continue;
        }
        // Backslashes are literal except in front of a quote, where each one
        // has to be doubled; the closing quote counts too.
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"')
                line.append(backslashes * 2 + 1, '\\');
            else
                line.append(backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

Expected<std::int64_t, SpawnError> runProcess(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options) {
    ChildProcess child;
    if (auto error = child.start(arguments, options))
        return Expected<std::int64_t, SpawnError>::failure(std::move(*error));
    return child.wait();
}

}  // namespace launcher::platform
