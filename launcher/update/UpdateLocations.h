#pragma once

// Where the launcher keeps its update state, which program or bundle it
// runs from, and whether this build may update itself. Nothing is cached:
// each call looks at the program path and the file system afresh.

#include "launcher/update/UpdaterEnvironment.h"

#include <optional>
#include <string>

namespace launcher::updater {

// "win64" on Windows, "mac" on macOS; no value elsewhere (but "win64" in
// the self-update test build).
std::optional<std::string> current_platform(const UpdaterEnvironment& env = updaterEnvironment());

// The data folder: the folder of the installed launcher.exe, else of the
// program path; on macOS the application-support folder. Never empty; not
// created here.
std::string data_dir(const UpdaterEnvironment& env = updaterEnvironment());

// The real path of the launcher.exe this process runs from (the name
// compared without letter case), when the program is such an existing file.
std::optional<std::string> windows_launcher_path(
    const UpdaterEnvironment& env = updaterEnvironment());

// The innermost ".app" folder with a "Contents" folder that holds the
// program, searching upwards from its real path.
std::optional<std::string> mac_app_bundle(const UpdaterEnvironment& env = updaterEnvironment());

// Whether this build may replace itself: a packaged build that trusts at
// least one key, running as launcher.exe on Windows or from a bundle that is
// not a local test build on macOS.
bool can_self_update(const UpdaterEnvironment& env = updaterEnvironment());

// Whether the bundle's Contents/Info.plist (XML or binary) marks a local
// test build. An Info.plist that is missing, unreadable, malformed or not a
// dictionary does not.
bool is_local_test_build(const std::string& app);

// The CFBundleExecutable text of the bundle's Contents/Info.plist (XML or
// binary): the name of its program in Contents/MacOS. No value when the
// file is unusable (as above) or the key is missing or not a text.
std::optional<std::string> bundle_executable(const std::string& app);

}  // namespace launcher::updater
