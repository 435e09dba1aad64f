#pragma once

// The few file-system services of the patcher, with the system's own error
// codes: the patcher must tell a full disk from other write errors, needs
// modification times in nanoseconds, and replaces files in one step.

#include "launcher/globals/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher::patcher {

// An error of the operating system: its code (errno; GetLastError on
// Windows) and its description.
struct OsError {
    int code = 0;
    std::string message;
};

// Whether the error says that the device has no space left.
bool isOutOfSpace(const OsError& error);

struct FileStatus {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // nanoseconds since 1970-01-01 00:00 UTC
    bool isDirectory = false;
};

// The status of what `path` names, following symbolic links.
Expected<FileStatus, OsError> statusOf(const std::string& path);

// Whether anything exists at `path` (a dangling symbolic link does not).
bool exists(const std::string& path);

// Moves `from` onto `to` in one step, replacing an existing file.
std::optional<OsError> replaceFile(const std::string& from, const std::string& to);

// Puts a file that another program wrote on the disk itself.
std::optional<OsError> flushToDisk(const std::string& path);

// Removes a file; a missing file or any other error is ignored.
void removeQuietly(const std::string& path);

// Removes a file (or a symbolic link itself).
std::optional<OsError> removeFile(const std::string& path);

// Creates a folder and its missing parents; an existing folder is no error.
std::optional<OsError> makeDirectories(const std::string& path);

// What a path names itself, without following a symbolic link (on Windows
// any reparse point counts as a link).
enum class EntryKind { Missing, File, Directory, Link, Other };
EntryKind entryKind(const std::string& path);

// Whether `path` is a regular file, following symbolic links.
bool isRegularFile(const std::string& path);

// Deletes a folder with everything below it, or a single file or link. A
// link is removed, never followed, at every level. Stops at the first error.
std::optional<OsError> removeTree(const std::string& path);

// The names in a folder, without "." and "..".
Expected<std::vector<std::string>, OsError> listDirectory(const std::string& path);

// Owner read, write and execute, nothing for others (0700); on Windows the
// file is made writable.
std::optional<OsError> makeOwnerExecutable(const std::string& path);

}  // namespace launcher::patcher
