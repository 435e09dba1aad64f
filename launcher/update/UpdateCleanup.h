#pragma once

// After a launcher has proved itself healthy: removing what earlier
// launchers left for a rollback (the previous launcher, older version
// folders, loose runtime files of old launchers), outdated installers, and
// on Windows the splash screen of a one-file package's bootstrap. Nothing
// here follows a link, and nothing fails towards its caller.

#include "launcher/update/UpdaterEnvironment.h"

#include <string>
#include <vector>

namespace launcher::updater {

// The environment variable in which our one-file package's bootstrap gives
// the launcher it starts its own process id.
inline constexpr const char* ONEFILE_PARENT_ENV = "MORVA_ONEFILE_PARENT";
// Finds the version in an installer's file name.
inline constexpr const char* UPDATE_FILE_VERSION_RE =
    R"(_(\d+(?:\.\d+)+)\.(?:exe|dmg)(?:\.part)?$)";

// Windows, packaged build: the version folders older than this launcher in
// the one-file unpack root and in the runtime root beside launcher.exe (real
// folders only, never links or junctions), the unpack root's first.
std::vector<std::string> stale_unpack_dirs(const UpdaterEnvironment& env = updaterEnvironment());

// Windows, packaged build: the regular files directly in the runtime root.
std::vector<std::string> stale_launcher_files(const UpdaterEnvironment& env = updaterEnvironment());

// Removes the previous launcher kept for rollback, the stale folders and
// files, and outdated downloads. `keep`: installers that must stay whatever
// their names say (the pending and the ready update), with their ".part"
// files. An error that ends it is logged; the next start tries again.
void cleanup_previous_install(const std::vector<std::string>& keep = {},
                              const UpdaterEnvironment& env = updaterEnvironment());

// Removes from the download folder everything but installers for versions
// newer than this launcher and the `keep` paths.
void cleanup_update_downloads(const std::vector<std::string>& keep = {},
                              const UpdaterEnvironment& env = updaterEnvironment());

// Windows, packaged build: deletes the one-file bootstrap's splash feedback
// file, which keeps its splash screen up.
void dismiss_onefile_splash(const UpdaterEnvironment& env = updaterEnvironment());

}  // namespace launcher::updater
