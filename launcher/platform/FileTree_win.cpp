#include "launcher/platform/FileTree.h"

#include <windows.h>

namespace launcher::platform {

// Every reparse point counts as a link: junctions and mount points as well
// as symbolic links. Their attributes are their own; nothing is followed.
EntryKind entryKind(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Missing;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder ? EntryKind::LinkToFolder : EntryKind::LinkToOther;
    return folder ? EntryKind::Folder : EntryKind::File;
}

std::optional<std::uint64_t> entrySize(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeEntry(const std::filesystem::path& path, EntryKind kind) {
    // A folder's reparse point is removed as a folder: the link goes, its
    // target stays.
    if (kind == EntryKind::Folder || kind == EntryKind::LinkToFolder)
        return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace launcher::platform
