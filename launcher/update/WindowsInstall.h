#pragma once

// The Windows install of a launcher update: the running launcher.exe moved
// aside, the installer run silently over the install folder, the new
// launcher started and proven, and the previous launcher put back when the
// new one fails. Qt-free: it builds with MinGW and runs under wine as well as
// here, with scripts for the installer and the launchers.

#include "launcher/update/InstallRun.h"

#include <string>

namespace launcher::updater {

// The installer's argument list: its path, "/S" (silent) and "/D=" with the
// install folder. On Windows it is started with the command line of
// installer_command_line, the folder unquoted and last, as the installer
// reads it.
std::vector<std::string> installer_arguments(const std::string& installer,
                                             const std::string& folder);
// "\"<installer>\" /S /D=<folder>"
std::string installer_command_line(const std::string& installer, const std::string& folder);

// Installs over the folder of `launcher` (the running launcher.exe). The
// outcome "healthy", "failed" ("installer exited with <code>") or
// "rolled_back"; InstallError for anything else, after the previous
// launcher has been put back.
InstallResult install_windows(InstallRun& run, const std::string& launcher);

// Sets a new launcher.exe aside as launcher.exe.failed and moves the
// previous one back. InstallError when a rename fails.
void restore_windows(const std::string& launcher, const std::string& previous);

}  // namespace launcher::updater
