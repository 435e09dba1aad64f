/*
 * Deletes files and folders from an older install that the manifest no longer lists.
 * phaseFileFolders collects the folders of entries whose name ends in ".mf".
 * removeObsoletePhaseFiles then deletes each OBSOLETE_FILES name in those folders, unless an entry
 * lists it there. removeMacModuleBuild deletes fixed top-level names, and current-directory files
 * ending in OBSOLETE_MAC_MODULE_SUFFIX, unless an entry's name or path begins with them. After
 * each successful removal the matching hash cache keys are dropped. A failed removal is logged and
 * the loop goes on.
 */
#include "launcher/patcher/ObsoleteFiles.h"

#include "launcher/globals/Log.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/PatcherConstants.h"
#include "launcher/patcher/SafePaths.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace launcher::patcher {

namespace {

// Strips every leading and trailing slash, so "//a/b/" gives "a/b" and a text of slashes alone
// gives an empty one.
std::string_view stripSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

std::string forwardSlashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Splits on '/' only, so "data/x.mf" gives "x.mf" and a name without '/' comes back whole.
std::string fileNameOf(std::string_view entryName) {
    const auto slash = entryName.rfind('/');
    return std::string(slash == std::string_view::npos ? entryName : entryName.substr(slash + 1));
}

char separatorOf(Platform platform) {
    return platform == Platform::Windows ? '\\' : '/';
}

}  // namespace

// Gives the form that folders are compared in, so "\data\" and "data/" both give "data".
std::string entryFolder(std::string_view rawPath) {
    return std::string(stripSlashes(forwardSlashes(rawPath)));
}

// Gives the first part of the cleaned text: "/a/b" gives "a", and text without '/' is returned
// whole.
std::string topOf(std::string_view text) {
    const std::string cleaned(stripSlashes(forwardSlashes(text)));
    return cleaned.substr(0, cleaned.find('/'));
}

std::set<std::string> phaseFileFolders(const ManifestFiles& files) {
    std::set<std::string> folders;
    for (const ManifestEntry& entry : files) {
        // The name's last part ends so exactly when the name does: most
        // entries are passed over without a copy.
        if (!endsWith(entry.name, ".mf"))
            continue;
        const std::string folder = entryFolder(entry.path);
        // An empty folder (a ".mf" entry at the top level) yields no folder, so nothing is removed
        // at the top level.
        if (!folder.empty() && is_safe_relpath(folder))
            folders.insert(folder);
    }
    return folders;
}

void removeObsoletePhaseFiles(const ManifestFiles& files, HashCache& cache, Platform platform) {
    const std::set<std::string> folders = phaseFileFolders(files);
    if (folders.empty())
        return;
    // Pairs each entry's cleaned folder with its name's last part, which is how an obsolete file
    // still listed under that folder is matched and kept.
    std::set<std::pair<std::string, std::string>> listed;
    for (const ManifestEntry& entry : files)
        listed.emplace(entryFolder(entry.path), fileNameOf(entry.name));

    // std::set orders the folders byte by byte, which for UTF-8 is code
    // point order.
    for (const auto& folder : folders) {
        for (const char* obsolete : OBSOLETE_FILES) {
            // The separator form is the cache key, while `local` is the form used to reach the
            // file on disk.
            const std::string path = folder + separatorOf(platform) + obsolete;
            // The separator is ours: only the folder is outside text.
            const std::string shown = escapeControls(folder) + separatorOf(platform) + obsolete;
            // Reached by the lexical form, like the files of the entries.
            const std::string local = normaliseRelative(folder) + separatorOf(platform) + obsolete;
            // Folders, missing files and anything else that is not a regular file are passed over.
            if (listed.count({folder, obsolete}) > 0 || !isRegularFile(local))
                continue;
            if (auto error = removeFile(local)) {
                logLine(":LauncherPatcher: Could not remove " + shown + ": " + error->message);
                continue;
            }
            // Reached only after a removal succeeds, so a file that could not be removed keeps its
            // cache entry.
            cache.forget(path);
            cache.dirty = true;
            logLine(":LauncherPatcher: Removed " + shown + ": no longer part of the game");
        }
    }
}

void removeMacModuleBuild(const ManifestFiles& files, HashCache& cache, Platform platform) {
    std::set<std::string> tops;
    for (const ManifestEntry& entry : files) {
        // Checks both name and path, so an entry that reaches a candidate through either one
        // protects it.
        for (const auto& top : {topOf(entry.name), topOf(entry.path)}) {
            if (!top.empty())
                tops.insert(top);
        }
    }

    std::vector<std::string> modules;
    if (const auto names = listDirectory(".")) {
        for (const auto& name : names.value()) {
            if (endsWith(name, OBSOLETE_MAC_MODULE_SUFFIX) && entryKind(name) == EntryKind::File)
                modules.push_back(name);
        }
        // Sorting makes the removal order independent of the directory listing's order; the fixed
        // names still come first.
        std::sort(modules.begin(), modules.end());
    }
    std::vector<std::string> candidates(OBSOLETE_MAC_MODULE_BUILD.begin(),
                                        OBSOLETE_MAC_MODULE_BUILD.end());
    candidates.insert(candidates.end(), modules.begin(), modules.end());

    for (const auto& candidate : candidates) {
        if (tops.count(candidate) > 0 || entryKind(candidate) == EntryKind::Missing)
            continue;
        // A link is removed itself; only a real folder is emptied.
        if (auto error = removeTree(candidate)) {
            logLine(":LauncherPatcher: Could not remove " + escapeControls(candidate) + ": " +
                    error->message);
            continue;
        }
        const std::string key = hashCacheKey(candidate, platform);
        const std::string below = key + separatorOf(platform);
        // Erases the key itself and every key below it: for key "M", "M/x" goes but "Mx" stays.
        cache.eraseKeys([&](const std::string& cached) {
            return cached == key || cached.rfind(below, 0) == 0;
        });
        logLine(":LauncherPatcher: Removed " + escapeControls(candidate) +
                ": the old module-built client's");
    }
}

}  // namespace launcher::patcher
