/*
 * Classifies, measures and removes entries with lstat, rmdir and unlink, which act on a link
 * itself; only the link check in entryKind follows a link, through stat.
 */
#include "launcher/platform/FileTree.h"

#include <sys/stat.h>
#include <unistd.h>

namespace launcher::platform {

EntryKind entryKind(const std::filesystem::path& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(own.st_mode)) {
        struct stat target {};
        // A dangling link fails stat and so counts as LinkToOther.
        const bool folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return folder ? EntryKind::LinkToFolder : EntryKind::LinkToOther;
    }
    return S_ISDIR(own.st_mode) ? EntryKind::Folder : EntryKind::File;
}

std::optional<std::uint64_t> entrySize(const std::filesystem::path& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(own.st_size);
}

bool removeEntry(const std::filesystem::path& path, EntryKind kind) {
    if (kind == EntryKind::Folder)
        return ::rmdir(path.c_str()) == 0;
    // Every kind but Folder is unlinked, so a link to a folder loses only the link and its target
    // stays.
    return ::unlink(path.c_str()) == 0;
}

}  // namespace launcher::platform
