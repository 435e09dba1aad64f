#pragma once

// Starting a child program without a shell: the game, installers, the new
// launcher and the binary-patch tool. posix_spawn on POSIX, CreateProcessW on
// Windows, both with the program's path given explicitly (no search), so a
// name can never be taken for another program. Unlike QProcess, a child is
// never killed when its object goes.

#include "launcher/globals/Expected.h"
#include "launcher/globals/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher::platform {

struct SpawnOptions {
    // Where one of the child's standard streams goes.
    struct Stream {
        enum class Kind {
            Inherit,     // the launcher's own stream
            NullDevice,  // /dev/null, NUL
            File,        // `path`: read for input; created or truncated for output
        };
        Kind kind = Kind::Inherit;
        std::string path;

        static Stream nullDevice() { return {Kind::NullDevice, {}}; }
        static Stream file(std::string path) { return {Kind::File, std::move(path)}; }
    };

    // The child's working folder; nothing: the launcher's.
    std::optional<std::string> workingDirectory;
    // The child's whole environment as "NAME=value" entries; nothing: the
    // launcher's own.
    std::optional<std::vector<std::string>> environment;
    // The child's standard error goes where its standard output goes.
    bool joinStderrToStdout = false;
    // Windows: start-up information that hides the child's console window.
    bool hideWindow = false;
    Stream standardInput;
    Stream standardOutput;
    Stream standardError;  // joinStderrToStdout takes precedence
    // The child does not belong to the launcher's session: on POSIX it leads
    // a new session (and process group), so it outlives the launcher's
    // terminal and kill() ends its whole group; on Windows it starts in a new
    // process group (CREATE_NEW_PROCESS_GROUP).
    bool newSession = false;
    // Windows: for a program that reads its own command line, such as an
    // installer whose last option takes a folder without quotes: the
    // program's path is quoted and the further arguments follow as they are,
    // one blank apart. POSIX: the argument vector is passed as always.
    bool verbatimArguments = false;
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
    // or blocks. An object that already has a child cannot start another,
    // and nothing starts when nulInStart() objects.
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

    // Asks without waiting: nothing while the child runs, else its exit code,
    // and the child is collected as by wait(). POSIX: a child ended by a
    // signal gives minus the signal's number. Windows: the process's 32-bit
    // exit status as an unsigned number, so 0xC0000005 stays 3221225477,
    // and a child that ended with 259 (the code Windows also uses for
    // "still active") gives 259.
    Expected<std::optional<std::int64_t>, SpawnError> poll();

    // Forced termination, without a chance to clean up: SIGKILL (to the
    // whole group of a child started with newSession) or TerminateProcess.
    // The child still has to be collected with wait() or poll().
    std::optional<SpawnError> kill();

private:
    void release();

    // The process id on POSIX, the process HANDLE on Windows; -1 once
    // collected.
    std::intptr_t m_handle = -1;
    std::int64_t m_pid = -1;
    bool m_groupLeader = false;
};

// Why a start cannot be made of these: an argument or an environment entry
// that holds a NUL, which would end it early on POSIX and split the Windows
// environment block into entries of its own. Nothing when every one is
// whole; ChildProcess::start refuses the others with this text.
std::optional<std::string> nulInStart(const std::vector<std::string>& arguments,
                                      const SpawnOptions& options);

// Starts a child and waits for its exit code.
Expected<std::int64_t, SpawnError> runProcess(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options = {});

// Options for a child that outlives the launcher (an opener, a file
// manager): /dev/null (NUL) for its three standard streams, so that neither
// it nor what it starts holds the launcher's terminal or pipe open after the
// launcher has ended.
SpawnOptions outlivingOptions();

// Collects `child` when it ends, on a thread of its own, so that nothing
// waits for it meanwhile and no ended child stays behind as a zombie. Never
// throws, since destructors call it: when no thread can be started, a child
// that has already ended is collected at once and one that still runs is
// left behind.
void collectWhenEnded(ChildProcess child) noexcept;

// The launcher's own environment as "NAME=value" entries, for a child
// that gets a copy with changes (SpawnOptions::environment).
std::vector<std::string> currentEnvironment();

// `environment` with these variables set: an entry of the same name is
// replaced, in its place, and a new one is added at the end. Windows
// compares names without regard to case (and a name may begin with "=",
// as in "=C:=C:\\Games").
std::vector<std::string> withVariables(
    std::vector<std::string> environment,
    const std::vector<std::pair<std::string, std::string>>& variables,
    Platform platform = CURRENT_PLATFORM);

// `environment` without any entry of variable `name`, by the same rules.
std::vector<std::string> withoutVariable(std::vector<std::string> environment,
                                         std::string_view name,
                                         Platform platform = CURRENT_PLATFORM);

// The Windows command line for an argument vector, quoted so that
// CommandLineToArgvW and the C runtime give back exactly these arguments.
std::string windowsCommandLine(const std::vector<std::string>& arguments);

// The command line of SpawnOptions::verbatimArguments: the program's path
// in double quotes, then the further arguments unchanged, one blank apart.
std::string windowsVerbatimCommandLine(const std::vector<std::string>& arguments);

}  // namespace launcher::platform
