#pragma once

// The launcher's entry routine: it prepares the process in a fixed order
// (the maintenance option, the working folder, the per-run log, the health
// check, the refusal beside an updating launcher, the early manifest fetch),
// builds the launcher core and runs the event loop. The entry module
// exports it as `main`, and the Linux program calls it with its own
// argument list.

#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Platform.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::entry {

inline constexpr const char* FORGET_SAVED_LOGINS_ARG = "--forget-saved-logins";

// Set to "1" when the module loads, for every child the launcher starts:
// tells a child's runtime not to write compiled caches. Nothing in the
// launcher reads it.
inline constexpr const char* NO_COMPILED_CACHES_ENV = "MORVART_NO_COMPILED_CACHES";
// Set to "./" when the module loads, for the child processes; nothing in
// the launcher reads it.
inline constexpr const char* DOWNLOAD_LOCATION_ENV = "DOWNLOAD_LOCATION";
// The HTTP client would write every TLS session's secrets to the file this
// names; the entry routine removes it before any thread exists.
inline constexpr const char* TLS_KEY_LOG_ENV = "SSLKEYLOGFILE";

// How long another launcher may keep the update lock before this one gives up.
inline constexpr int LOCK_WAIT_MS = 3000;
inline constexpr const char* REFUSAL_CAPTION = "Velmora";
inline constexpr const char* REFUSAL_TEXT =
    "The launcher is already open and updating the game.\n\n"
    "Please wait for it to finish, then use that window (or open the launcher again).";

// Whether `option` is one of the arguments after the first, as a whole.
bool hasOption(const std::vector<std::string>& args, std::string_view option);

// What loading the module does: sets the two variables for the child
// processes and computes the shared constants and the test environment.
// Runs once, when the module loads; an error is kept for main to report.
void applyLoadEffects();

// Where the launcher works: the macOS game folder, the folder of the
// Windows program in a packaged build, or where the process started.
enum class WorkingFolder { MacGameDir, WindowsInstallDir, Unchanged };
WorkingFolder workingFolderRule(Platform platform, bool frozen);

// The macOS game folder (made with its parents) becomes the working folder;
// disk images (".dmg", ".dmg.part") directly in the data folder are removed,
// one that cannot be removed is passed over.
void useMacGameDir(const std::filesystem::path& gameDir, const std::filesystem::path& dataDir);
void useMacGameDir();

// The folder of the running program becomes the working folder: `program`
// made absolute with every link resolved, cut to its folder. A search, the
// Run dialog or a double-click may start the launcher elsewhere, and the
// game would otherwise be downloaded into that folder.
void useWindowsInstallDir(const std::string& program);

// Main's early set-up, before any thread exists: OpenSSL's exit clean-up
// off, the TLS key log variable removed, the web engine's variable added
// (Linux), broken pipes ignored. Every later change to the process
// environment replaces an entry.
void prepareProcess();

// What the core gets from the entry routine for this argument list: the
// early manifest fetch where the launcher can update itself, unless it only
// runs its health check.
CoreOptions coreOptions(const std::vector<std::string>& args);

// The entry routine over the argument list that the start-up program hands
// over (program path first). Returns the exit code: 0 after the maintenance
// option, the refusal and the health check, else the event loop's result;
// any error ends it with 1 and its report on standard error.
int main(const std::vector<std::string>& args);

}  // namespace launcher::entry
