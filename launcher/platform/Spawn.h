#pragma once

// Starting a child program without a shell: the game, installers, the new
// launcher and the binary-patch tool. posix_spawn on POSIX, CreateProcessW on
// Windows, both with the program's path given explicitly (no search), so a
// name can never be taken for another program. Unlike QProcess, a child is
// never killed when its object goes.

#include "launcher/globals/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher::platform {

struct SpawnOptions {
    // The child's working folder; nothing: the launcher's.
    std::optional<std::string> workingDirectory;
    // The child's whole environment as "NAME=value" entries; nothing: the
    // launcher's own.
    std::optional<std::vector<std::string>> environment;
    // The child's standard error goes where its standard output goes.
    bool joinStderrToStdout = false;
    // Windows: start-up information that hides the child's console window.
    bool hideWindow = false;
};

// A failure to start or to wait: the system's code and description.
struct SpawnError {
    int code = 0;
    std::string message;
};

// One child program. Its exit code is collected by wait(); an object that
// goes before that leaves the child running (on POSIX it is reaped only if it
// has already ended).
class ChildProcess final {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments[0]`, a path to the program file, with `arguments`
    // as its whole argument vector. The child inherits standard input,
    // output and error (and no other handle); on POSIX every signal starts
    // at its default action with none blocked, whatever the launcher ignores
    // or blocks. An object that already has a child cannot start another.
    std::optional<SpawnError> start(const std::vector<std::string>& arguments,
                                    const SpawnOptions& options = {});

    std::int64_t pid() const { return m_pid; }
    // Started and not yet waited for.
    bool isStarted() const { return m_handle != -1; }

    // Waits without a time-out. The exit code: on Windows the process's
    // 32-bit exit status as its unsigned value (0xC0000005 stays
    // 3221225477); on POSIX a child ended by a signal gives minus the
    // signal's number.
    Expected<std::int64_t, SpawnError> wait();

private:
    void release();

    // The process id on POSIX, the process HANDLE on Windows; -1 once
    // collected.
    std::intptr_t m_handle = -1;
    std::int64_t m_pid = -1;
};

// Starts a child and waits for its exit code.
Expected<std::int64_t, SpawnError> runProcess(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options = {});

// The Windows command line for an argument vector, quoted so that
// CommandLineToArgvW and the C runtime give back exactly these arguments.
std::string windowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace launcher::platform
