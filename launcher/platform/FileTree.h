#pragma once

// Folder trees without following links: removing a tree and measuring it
// must never reach through a symbolic link (or, on Windows, a junction or
// other reparse point) into what it points to. Qt-free.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace launcher::platform {

// What a path names itself, links not followed.
enum class EntryKind {
    Missing,  // nothing there, or it cannot be examined
    File,     // anything that is not a folder or a link
    Folder,
    LinkToFolder,  // a symbolic link to a folder; on Windows a directory link
                   // or junction, whatever it points to now
    LinkToOther,   // any other link, a dangling one too
};

EntryKind entryKind(const std::filesystem::path& path);

inline bool isLink(EntryKind kind) {
    return kind == EntryKind::LinkToFolder || kind == EntryKind::LinkToOther;
}

// The entry's own size in bytes (a link's own, not its target's); nothing
// when it cannot be read.
std::optional<std::uint64_t> entrySize(const std::filesystem::path& path);

// Removes one entry of that kind: an empty folder, a file, or the link
// itself. False when the system refused.
bool removeEntry(const std::filesystem::path& path, EntryKind kind);

// Removes `path` and everything below it. Links are removed themselves,
// never entered. Errors are ignored: what cannot be removed stays.
void removeTree(const std::filesystem::path& path);

// The total size of the entries below `path` that are not folders, each
// with its own size (a link to a file counts with the link's size); links to
// folders count nothing and are not entered; what cannot be read is
// skipped. 0 when `path` is not a folder.
std::uint64_t treeSize(const std::filesystem::path& path);

}  // namespace launcher::platform
