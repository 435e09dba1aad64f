#pragma once

// The macOS install of a launcher update from its disk image: the image
// attached, its one application checked for a valid signature of the same
// developer and copied beside the running bundle, the two bundles swapped,
// the new launcher started and proven, and the previous bundle put back
// when anything after the swap fails. The tools are taken from a table, so
// that this runs here with fake tools that record their arguments.

#include "launcher/platform/ExchangePaths.h"
#include "launcher/update/InstallRun.h"
#include "launcher/update/MacTools.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher::updater {

// Where and with what one macOS install works.
struct MacInstallPlace {
    std::string app;      // the running bundle, <folder>/<App>.app
    std::string tempDir;  // the system's folder for temporary files
    // This launcher's arguments without its program path: the new
    // launcher's, unless the install is quiet.
    std::vector<std::string> ownArguments;
    MacTools tools;
    // Whether this user may write to a folder (an access check).
    std::function<bool(const std::string& path)> writable;
    // One-step exchange of two paths where the file system has one.
    std::function<platform::ExchangeOutcome(const std::string&, const std::string&)> exchange =
        platform::exchangePaths;
};

// Beside <folder>/<App>.app: ".<App>.app.new" and ".<App>.app.prev".
std::string mac_staged_path(const std::string& app);
std::string mac_previous_path(const std::string& app);

// The install: "healthy", "rolled_back", "failed" (no permission when
// quiet, not exactly one app, a signature problem) or "manual"; an
// InstallError for anything else, with the previous bundle back in place
// when the swap had begun.
InstallResult install_mac(InstallRun& run, const MacInstallPlace& place);

// Nothing when `new_app` may replace `current_app`; else the problem.
std::optional<std::string> check_mac_signature(InstallRun& run, const MacInstallPlace& place,
                                               const std::string& current_app,
                                               const std::string& new_app);

// The signing team of a bundle from "codesign -dv": nothing for an unsigned
// bundle, a signature without a team, or a tool failure.
std::optional<std::string> mac_team(const MacInstallPlace& place, const std::string& app);

// Whether a bundle's CFBundleExecutable can name its program: a plain file
// name, not empty, "." or "..", without "/".
bool is_plain_file_name(std::string_view name);

}  // namespace launcher::updater
