/*
 * Implements the patcher's file services on POSIX with stat, lstat, rename, unlink,
 * opendir/readdir and chmod, turning errno into OsError values. The calls that follow links use
 * stat. entryKind uses lstat instead, and removeTree relies on that to delete a link to a folder
 * without descending into it. Directory streams are held in a unique_ptr that calls closedir, so
 * every early return closes them.
 */
#include "launcher/patcher/PatchFiles.h"

#include "launcher/patcher/OsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace launcher::patcher {

namespace {

OsError lastError() {
    const int code = errno;
    return {code, std::strerror(code)};
}

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

}  // namespace

bool isOutOfSpace(const OsError& error) {
    // Only ENOSPC counts; any other errno, a quota error included, does not.
    return error.code == ENOSPC;
}

Expected<FileStatus, OsError> statusOf(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link fails here with its errno.
    if (::stat(path.c_str(), &info) != 0)
        return Expected<FileStatus, OsError>::failure(lastError());
    FileStatus status;
    status.size = static_cast<std::int64_t>(info.st_size);
#if defined(__APPLE__)
    // macOS names the modification time st_mtimespec, and other systems name it st_mtim.
    const auto& mtime = info.st_mtimespec;
#else
    const auto& mtime = info.st_mtim;
#endif
    // Seconds and nanoseconds are joined; for example, 2 s and 5 ns give 2,000,000,005 ns.
    status.mtimeNs = static_cast<std::int64_t>(mtime.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(mtime.tv_nsec);
    status.isDirectory = S_ISDIR(info.st_mode);
    return status;
}

bool exists(const std::string& path) {
    struct stat info {};
    // Any stat failure answers false, not only a missing file. A dangling link fails too, because
    // stat follows it.
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<OsError> replaceFile(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step when both names are on one file system.
    // Across file systems it fails, because no copy is tried.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return lastError();
    return std::nullopt;
}

std::optional<OsError> flushToDisk(const std::string& path) {
    // Opening for reading is enough to sync through the descriptor. OsFile's destructor closes it
    // when file goes, and a failure of that close is not reported.
    OsFile file;
    if (auto error = file.openRead(path))
        return error;
    return file.sync();
}

// The result of unlink is dropped. unlink removes a link itself, never its target.
void removeQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

std::optional<OsError> removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return lastError();
    return std::nullopt;
}

std::optional<OsError> makeDirectories(const std::string& path) {
    std::error_code error;
    // The error_code overload is used, so no exception escapes. The code and message are the
    // library's own.
    std::filesystem::create_directories(path, error);
    if (error)
        return OsError{error.value(), error.message()};
    return std::nullopt;
}

EntryKind entryKind(const std::string& path) {
    struct stat info {};
    // lstat reports the entry itself, so a link reports Link even when it points at a folder. Any
    // lstat failure is read as Missing.
    if (::lstat(path.c_str(), &info) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(info.st_mode))
        return EntryKind::Link;
    if (S_ISDIR(info.st_mode))
        return EntryKind::Directory;
    if (S_ISREG(info.st_mode))
        return EntryKind::File;
    // Sockets, pipes and device nodes come back as Other.
    return EntryKind::Other;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<OsError> removeTree(const std::string& path) {
    // Only a real folder is walked. A link to a folder goes to unlink, so nothing under its target
    // is touched, and a missing path returns unlink's error.
    if (entryKind(path) != EntryKind::Directory)
        return removeFile(path);
    {
        // The stream lives in this inner block, so closedir runs before the rmdir below.
        const Directory directory(::opendir(path.c_str()));
        if (!directory)
            return lastError();
        for (;;) {
            // errno is cleared first because readdir returns null both at the end and on an error.
            // Only a non-zero errno tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(directory.get());
            if (!entry) {
                if (errno != 0)
                    return lastError();
                break;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // Entries are removed depth-first. The first failure returns at once, which closes the
            // stream and leaves the remaining entries in place.
            if (auto error = removeTree(path + "/" + std::string(name)))
                return error;
        }
    }
    if (::rmdir(path.c_str()) != 0)
        return lastError();
    return std::nullopt;
}

Expected<std::vector<std::string>, OsError> listDirectory(const std::string& path) {
    using Result = Expected<std::vector<std::string>, OsError>;
    const Directory directory(::opendir(path.c_str()));
    if (!directory)
        return Result::failure(lastError());
    std::vector<std::string> names;
    for (;;) {
        // errno is cleared for the same reason as in removeTree. Names come in readdir's order,
        // unsorted.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return Result::failure(lastError());
            return names;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

std::optional<OsError> makeOwnerExecutable(const std::string& path) {
    // S_IRWXU sets the mode to exactly 0700, replacing any bits for group and others.
    if (::chmod(path.c_str(), S_IRWXU) != 0)
        return lastError();
    return std::nullopt;
}

}  // namespace launcher::patcher
