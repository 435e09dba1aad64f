/*
 * Removes what earlier launcher installs left behind. On a frozen Windows build, that is the
 * previous launcher file, version-named unpack folders older than the running version, and loose
 * files in the "Launcher" folder beside the launcher. On macOS, it is the ".<App>.app.prev"
 * bundle. On every platform it also removes downloads in the updates folder that are not kept and
 * not newer than the running version. cleanup_previous_install catches any exception from these
 * steps and logs it, so an interrupted clean-up is tried again at the next start.
 */
#include "launcher/update/UpdateCleanup.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/FileTree.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateLocations.h"
#include "launcher/update/manifest/UpdateManifest.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace launcher::updater {
namespace {

using platform::EntryKind;
using UpdateManifest::parse_version;

bool deliveredWindowsBuild(const UpdaterEnvironment& env) {
    // Only a frozen Windows build has the unpack folders and runtime folder to clean; everywhere
    // else those lists are empty.
    return env.isWindows() && env.frozen;
}

// The entries of a folder, in the order the system lists them. An error
// while listing is raised: it ends the clean-up.
std::vector<fs::path> listing(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

bool isFolder(const fs::path& path) {
    return platform::entryKind(path) == EntryKind::Folder;
}

std::optional<fs::path> runtimeRoot(const UpdaterEnvironment& env) {
    // Without a known launcher path there is no runtime root, and the runtime steps are skipped.
    const auto launcher = windows_launcher_path(env);
    if (!launcher)
        return std::nullopt;
    return fsPath(*launcher).parent_path() / "Launcher";
}

fs::path normalised(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // If making the path absolute fails, the path is normalised as given. lexically_normal makes
    // "a/./b" and "a/b" compare equal in the kept list.
    return (error ? path : absolute).lexically_normal();
}

}  // namespace

std::vector<std::string> stale_unpack_dirs(const UpdaterEnvironment& env) {
    if (!deliveredWindowsBuild(env))
        return {};
    const auto running = parse_version(env.launcherVersion);
    // With an unparsable running version nothing can be judged older, so no unpack folder is
    // listed.
    if (!running)
        return {};
    std::vector<fs::path> roots;
    if (const auto local = env.nonEmpty("LOCALAPPDATA"))
        roots.push_back(fsPath(*local) / "MORVA-Launcher");
    if (const auto root = runtimeRoot(env))
        roots.push_back(*root);
    std::vector<std::string> stale;
    for (const auto& root : roots) {
        if (!isFolder(root))
            continue;
        for (const auto& entry : listing(root)) {
            const auto version = parse_version(utf8Path(entry.filename()));
            // Only folders named by a version strictly lower than the running one are stale. With
            // 1.7.22 running, "1.7.0" goes, while "1.7.22", "1.8.0" and a name like "cache" stay.
            if (version && *version < *running && isFolder(entry))
                stale.push_back(utf8Path(entry));
        }
    }
    return stale;
}

std::vector<std::string> stale_launcher_files(const UpdaterEnvironment& env) {
    if (!deliveredWindowsBuild(env))
        return {};
    const auto root = runtimeRoot(env);
    if (!root || !isFolder(*root))
        return {};
    std::vector<std::string> files;
    for (const auto& entry : listing(*root)) {
        // Only plain files are listed; folders in the runtime root are left to stale_unpack_dirs.
        if (platform::entryKind(entry) == EntryKind::File)
            files.push_back(utf8Path(entry));
    }
    return files;
}

void cleanup_update_downloads(const std::vector<std::string>& keep, const UpdaterEnvironment& env) {
    const fs::path folder = fsPath(data_dir(env)) / UPDATES_DIR;
    if (!isFolder(folder))
        return;
    std::vector<fs::path> kept;
    for (const auto& path : keep) {
        kept.push_back(normalised(fsPath(path)));
        // The partial download of each kept file, with ".part" appended, is kept as well.
        kept.push_back(normalised(fsPath(path + ".part")));
    }
    const auto running = parse_version(env.launcherVersion);
    static const std::regex versionInName(UPDATE_FILE_VERSION_RE);
    for (const auto& entry : listing(folder)) {
        if (std::find(kept.begin(), kept.end(), normalised(entry)) != kept.end())
            continue;
        const std::string name = utf8Path(entry.filename());
        std::smatch match;
        // The version is taken from the pattern's first group. A name without a match, or with an
        // unparsable version, has no version and is removed.
        const auto version = std::regex_search(name, match, versionInName)
                                 ? parse_version(match[1].str())
                                 : std::nullopt;
        // A file newer than the running version is kept. If the running version cannot be parsed,
        // every file with a version is kept and only unversioned entries are removed.
        if (version && (!running || *version > *running))
            continue;
        const EntryKind kind = platform::entryKind(entry);
        // A folder is removed with its whole contents; any other entry is removed with the kind
        // just found.
        if (kind == EntryKind::Folder)
            platform::removeTree(entry);
        else
            platform::removeEntry(entry, kind);
    }
}

void cleanup_previous_install(const std::vector<std::string>& keep, const UpdaterEnvironment& env) {
    try {
        if (env.isWindows()) {
            if (const auto launcher = windows_launcher_path(env)) {
                const fs::path previous = fsPath(*launcher).parent_path() / WINDOWS_PREVIOUS;
                // fs::remove is called only when something exists at that path, and it throws on
                // failure, which the catch below logs.
                if (platform::entryKind(previous) != EntryKind::Missing)
                    fs::remove(previous);
            }
            for (const auto& folder : stale_unpack_dirs(env))
                platform::removeTree(fsPath(folder));
            for (const auto& file : stale_launcher_files(env))
                platform::removeEntry(fsPath(file), EntryKind::File);
        } else if (env.isMac()) {
            if (const auto app = mac_app_bundle(env)) {
                const fs::path bundle = fsPath(*app);
                // The name ".<App>.app.prev" beside the bundle matches mac_previous_path in the
                // install.
                platform::removeTree(bundle.parent_path() /
                                     fsPath("." + utf8Path(bundle.filename()) + ".prev"));
            }
        }
        // This runs after the platform-specific steps, so an exception in one of those steps also
        // skips the download clean-up until the next start.
        cleanup_update_downloads(keep, env);
    } catch (const std::exception& error) {
        logLine(
            ":LauncherUpdater: Cleanup of the previous launcher failed (will retry next start): " +
            escapeControls(error.what()));
    }
}

void dismiss_onefile_splash(const UpdaterEnvironment& env) {
    const std::string parent = env.nonEmpty(ONEFILE_PARENT_ENV).value_or("");
    // The parent value must be a non-empty run of digits, so it cannot add path parts to the file
    // name. For example, "4242" gives "onefile_4242_splash_feedback.tmp" in tempDir.
    if (!deliveredWindowsBuild(env) || parent.empty() ||
        !std::all_of(parent.begin(), parent.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    std::error_code ignored;
    // Removal errors are ignored, so a missing file or a failed removal leaves nothing to report.
    fs::remove(fsPath(env.tempDir) / fsPath("onefile_" + parent + "_splash_feedback.tmp"), ignored);
}

}  // namespace launcher::updater
