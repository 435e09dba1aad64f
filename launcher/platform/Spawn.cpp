/*
 * Prepares what a child's start needs: Windows command lines from argument vectors, edited
 * "NAME=value" environment lists, and the NUL check that refuses a start. ChildProcess's moves
 * hand the child over and leave the source at -1, so the source no longer counts as started.
 * runProcess waits for the child on the spot; collectWhenEnded waits on a detached thread that
 * owns the object.
 */
#include "launcher/platform/Spawn.h"

#include "launcher/text/Ascii.h"
#include "launcher/text/Escape.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

namespace launcher::platform {

namespace {

// The name of a "NAME=value" entry; Windows keeps entries such as
// "=C:=C:\\Games" whose name begins with "=".
std::string_view entryName(std::string_view entry) {
    // Searching from index 1 keeps a leading '=' in the name: =C:=C:\Games finds '=' at 3 and
    // gives =C:. An entry without '=' gives npos, and min then makes the whole entry its name.
    const std::size_t equals = entry.find('=', 1);
    return entry.substr(0, std::min(equals, entry.size()));
}

bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? text::equalsIgnoringAsciiCase(a, b) : a == b;
}

// An empty argument needs quotes (""), or it would vanish from the command line.
bool needsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

ChildProcess::~ChildProcess() {
    release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)),
      m_pid(std::exchange(other.m_pid, -1)),
      m_groupLeader(std::exchange(other.m_groupLeader, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Releases this object's own child before taking the other's. The self check keeps a
        // self-move from releasing the very child it would keep.
        release();
        m_handle = std::exchange(other.m_handle, -1);
        m_pid = std::exchange(other.m_pid, -1);
        m_groupLeader = std::exchange(other.m_groupLeader, false);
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
            // n backslashes before a quote become 2n+1: the 2n give back n, and the last one
            // escapes the quote, so a"b becomes "a\"b".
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

std::vector<std::string> withVariables(
    std::vector<std::string> environment,
    const std::vector<std::pair<std::string, std::string>>& variables, Platform platform) {
    const bool ignoreCase = platform == Platform::Windows;
    for (const auto& [name, value] : variables) {
        std::string entry = name + "=" + value;
        bool placed = false;
        // The first entry of that name takes the new entry in its place, and later ones are
        // erased. So on Windows, Path=a and PATH=b become the single PATH=c when PATH is set to c.
        for (auto it = environment.begin(); it != environment.end();) {
            if (!sameName(entryName(*it), name, ignoreCase)) {
                ++it;
            } else if (!placed) {
                *it++ = entry;
                placed = true;
            } else {
                it = environment.erase(it);
            }
        }
        if (!placed)
            environment.push_back(std::move(entry));
    }
    return environment;
}

std::vector<std::string> withoutVariable(std::vector<std::string> environment,
                                         std::string_view name, Platform platform) {
    // Every entry of that name goes, whatever its case on Windows.
    std::erase_if(environment, [&](const std::string& entry) {
        return sameName(entryName(entry), name, platform == Platform::Windows);
    });
    return environment;
}

std::string windowsVerbatimCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        // Only the first argument is quoted, without escaping: C:\setup.exe, /S, /D=C:\Program
        // Files\X gives "C:\setup.exe" /S /D=C:\Program Files\X.
        if (line.empty())
            line = '"' + argument + '"';
        else
            line += ' ' + argument;
    }
    return line;
}

std::optional<std::string> nulInStart(const std::vector<std::string>& arguments,
                                      const SpawnOptions& options) {
    // Arguments are checked before the environment. The first one holding a NUL is reported, and
    // index 0 is named as the program's path.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].find('\0') != std::string::npos)
            return i == 0 ? std::string("the program's path holds a NUL character")
                          : "argument " + std::to_string(i) + " holds a NUL character";
    }
    if (!options.environment)
        return std::nullopt;
    for (const std::string& entry : *options.environment) {
        const std::size_t nul = entry.find('\0');
        if (nul == std::string::npos)
            continue;
        // Only the name: the value may be a secret.
        const std::string_view name = entryName(std::string_view(entry).substr(0, nul));
        return "the environment entry " + text::quoted(name) + " holds a NUL character";
    }
    return std::nullopt;
}

Expected<std::int64_t, SpawnError> runProcess(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options) {
    ChildProcess child;
    // A start failure is returned as it is; otherwise wait blocks until the child ends.
    if (auto error = child.start(arguments, options))
        return Expected<std::int64_t, SpawnError>::failure(std::move(*error));
    return child.wait();
}

SpawnOptions outlivingOptions() {
    SpawnOptions options;
    options.standardInput = SpawnOptions::Stream::nullDevice();
    options.standardOutput = SpawnOptions::Stream::nullDevice();
    options.standardError = SpawnOptions::Stream::nullDevice();
    return options;
}

void collectWhenEnded(ChildProcess child) noexcept {
    // A child that was never started, or was already collected, needs no thread.
    if (!child.isStarted())
        return;
    try {
        // The thread owns the moved child. mutable lets it call the non-const wait(), and detach
        // leaves the thread to end on its own.
        std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
    } catch (...) {
        // Out of threads or memory. The child's object went with the thread's
        // function and collected it if it had already ended; on POSIX one
        // that still runs stays a zombie once it ends, until the launcher
        // ends and init collects it. Better than ending the launcher.
    }
}

}  // namespace launcher::platform
