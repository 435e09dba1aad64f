#pragma once

// Crash help: how the game ended, in words, and the support log: one text
// file with a short system summary, the list of the newest game and
// launcher logs and the end of each, which the player sends to support.
// Qt-free; every platform's branch takes the platform as a value.

#include "launcher/globals/Expected.h"
#include "launcher/globals/Platform.h"
#include "launcher/platform/SharedFile.h"
#include "launcher/platform/Spawn.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launcher::SupportBundle {

inline constexpr const char* LOG_DIR = "logs";
inline constexpr int GAME_LOGS = 3;
inline constexpr int LAUNCHER_LOGS = 3;
inline constexpr std::size_t MAX_LOG_BYTES = 1048576;
// Windows exit statuses by their unsigned 32-bit value.
extern const std::map<std::uint32_t, const char*> WINDOWS_CRASH_NAMES;

// "logs" and "launcher" joined with the platform's separator.
std::string launcherLogDir(Platform platform);

// What the summary says about this system, and the clock; tests give their
// own.
struct Environment {
    Platform platform = CURRENT_PLATFORM;
    std::string launcherVersion;
    // The test environment's domain, when one is in force.
    std::optional<std::string> testDomain;
    std::function<std::tm()> now;  // local time
    std::function<std::string()> systemText;
    std::function<std::string()> machine;
    std::function<std::string()> macVersion;
    // The display devices' descriptions as the system lists them; asked
    // only on Windows.
    std::function<std::vector<std::string>()> gpuNames;
    // The Windows folder, where explorer.exe is started from.
    std::function<std::string()> windowsFolder;
};

// This system's answers and clock, with the given test domain.
Environment systemEnvironment(std::optional<std::string> testDomain);

// Text for a game exit code: a Windows 32-bit status (its unsigned or its
// negative reading), minus a signal's number elsewhere, or a plain code.
std::string describe_exit(std::int64_t code, Platform platform = CURRENT_PLATFORM);

// The summary's lines, each ended by a line feed.
std::string summary(const std::optional<std::int64_t>& exit_code, const std::string& server_version,
                    const std::string& distribution, const Environment& environment);

// The logs that go into a support log, relative to the working folder:
// the newest game logs, "stderr.log" when it is a regular file, the newest
// launcher logs, each group oldest first.
std::vector<std::string> files(Platform platform = CURRENT_PLATFORM);

// Writes MORVA-support-<YYYYmmdd-HHMMSS>.txt into `folder` (made when
// missing) and answers its path. A name that is taken, by anything (a link
// too), is never written through: the next free one is used, with "-2",
// "-3" and so on before ".txt". A file-system error goes to the caller, and
// a log that cannot be read is noted inside the file instead.
Expected<std::string, platform::FileError> build(const std::string& folder,
                                                 const std::optional<std::int64_t>& exit_code,
                                                 const std::string& server_version,
                                                 const std::string& distribution,
                                                 const Environment& environment);

// The program and arguments that show a saved file in the file manager:
// explorer from the Windows folder with "/select," and the path in its
// normal form; "/usr/bin/open -R" and the path on macOS; xdg-open with the
// file's folder elsewhere (found on the search path when it is started).
std::vector<std::string> reveal_command(Platform platform, const std::string& path,
                                        const std::string& windowsFolder);

// Starts the program of a reveal (its path first) and returns at once; the
// error when it could not start.
using RevealStart =
    std::function<std::optional<platform::SpawnError>(const std::vector<std::string>& command)>;

// Shows the file without waiting for the file manager: started by `start`,
// or else by the spawn helper, its standard streams on /dev/null, and
// collected when it ends. False, after a line on standard error, when the
// program cannot be started.
bool reveal(const std::string& path, const Environment& environment, const RevealStart& start = {});

// A Windows path in its normal form: backslashes only, repeated separators
// and "." parts gone, ".." folded into its parent.
std::string windows_normal_path(const std::string& path);

}  // namespace launcher::SupportBundle
