/*
 * Walks folder trees through entryKind, so a link is never a Folder and is never entered:
 * removeTree deletes each child before its folder, and treeSize adds the own sizes of files and
 * non-folder links below a folder.
 */
#include "launcher/platform/FileTree.h"

#include <system_error>

namespace fs = std::filesystem;

namespace launcher::platform {

void removeTree(const fs::path& path) {
    const EntryKind kind = entryKind(path);
    if (kind == EntryKind::Missing)
        return;
    if (kind == EntryKind::Folder) {
        std::error_code error;
        // A failed open or step ends the walk quietly; removeEntry on the folder then simply fails
        // if entries are left.
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            removeTree(it->path());
    }
    removeEntry(path, kind);
}

std::uint64_t treeSize(const fs::path& path) {
    if (entryKind(path) != EntryKind::Folder)
        return 0;
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const EntryKind kind = entryKind(it->path());
        if (kind == EntryKind::Folder)
            total += treeSize(it->path());
        else if (kind == EntryKind::File || kind == EntryKind::LinkToOther)
            total += entrySize(it->path()).value_or(0);
    }
    return total;
}

}  // namespace launcher::platform
