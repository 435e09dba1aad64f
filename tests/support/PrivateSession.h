#pragma once

// A session of a test's own for a program it runs: its own home and XDG
// folders, and no bus or display of the caller's session; where it needs a
// session bus, one run by dbus-run-session on which no service can be
// started (it has no service folders), so that only what the command itself
// puts on the bus answers there.

#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>

namespace launcher::test {

// This process's environment without a session bus or a display, with
// HOME, the XDG folders of configuration, data and run time, and the
// system-wide configuration folders under `folder` (made here, empty).
QProcessEnvironment privateSessionEnvironment(const std::filesystem::path& folder);

// The command that runs a program on a bus of its own: the program and its
// arguments go after it. Writes the bus's configuration and a wrapper of the
// bus daemon into `folder`, where the bus also listens; what the bus prints
// goes to folder/bus.log, not to the program's standard error.
QStringList privateBusCommand(const std::filesystem::path& folder);

}  // namespace launcher::test
