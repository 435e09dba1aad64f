/*
 * Implements the same file services over the wide Windows API. Each narrow path goes through
 * win::widen, and most failures become OsError values that hold GetLastError codes. Times are
 * converted from FILETIME to nanoseconds since 1970. The read-only flag is cleared where a
 * replacement or the owner-executable call needs it. Any reparse point counts as a link, so
 * removal deletes the link and leaves its target. removeTree walks folders through listDirectory
 * and removeFile, and removeFile takes a link to a folder away with RemoveDirectoryW.
 */
#include "launcher/patcher/PatchFiles.h"

#include "launcher/patcher/WinText.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace launcher::patcher {

namespace {

// FILETIME counts 100-ns steps since 1601-01-01.
constexpr std::int64_t EPOCH_DIFFERENCE_100NS = 116444736000000000LL;

}  // namespace

bool isOutOfSpace(const OsError& error) {
    // Both codes mean a full device, so either one marks the error as out of space.
    return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL;
}

Expected<FileStatus, OsError> statusOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &data))
        return Expected<FileStatus, OsError>::failure(win::lastError());
    FileStatus status;
    // The size arrives in two 32-bit halves; for example, high 1 and low 0 give 4294967296.
    status.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // For example, ticks equal to EPOCH_DIFFERENCE_100NS plus 10,000,000 (one second after 1970)
    // give 10,000,000 × 100 = 1,000,000,000 ns.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // In unsigned arithmetic: a time before 1678 (a file time of 0, say)
    // does not fit the nanoseconds since 1970 and wraps instead of
    // overflowing, to the same value every time.
    status.mtimeNs = static_cast<std::int64_t>(
        (ticks - static_cast<std::uint64_t>(EPOCH_DIFFERENCE_100NS)) * 100u);
    status.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return status;
}

bool exists(const std::string& path) {
    // Any attributes at all mean that something exists. INVALID_FILE_ATTRIBUTES covers a missing
    // path and every other failure alike.
    return GetFileAttributesW(win::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<OsError> replaceFile(const std::string& from, const std::string& to) {
    const std::wstring source = win::widen(from);
    const std::wstring target = win::widen(to);
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite the target. MOVEFILE_WRITE_THROUGH makes
    // the call return only once the move is on disk.
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(source.c_str(), target.c_str(), flags))
        return std::nullopt;
    auto failure = win::lastError();
    // Windows refuses to replace a read-only file; a game file marked so
    // (copied from a disc, say) is replaced all the same.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A retry is made only for access denied on an existing target that carries the read-only flag
    // and is not a folder. Every other failure comes back as the first error.
    if (failure.code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failure;
    // If the flag cannot be cleared, the first move's error is reported, not this one.
    if (!SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return failure;
    if (MoveFileExW(source.c_str(), target.c_str(), flags))
        return std::nullopt;
    // The second move failed as well, so the target's old attributes are put back and the second
    // failure is reported.
    failure = win::lastError();
    SetFileAttributesW(target.c_str(), attributes);
    return failure;
}

std::optional<OsError> flushToDisk(const std::string& path) {
    // The file is opened for writing, which FlushFileBuffers needs. The share flags let the
    // program that wrote the file keep it open.
    const HANDLE file = CreateFileW(win::widen(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return win::lastError();
    std::optional<OsError> failure;
    if (!FlushFileBuffers(file))
        failure = win::lastError();
    // The handle is closed whether or not the flush worked; a failed close is not reported.
    CloseHandle(file);
    return failure;
}

void removeQuietly(const std::string& path) {
    // The result is dropped; a missing file and any other failure look the same.
    DeleteFileW(win::widen(path).c_str());
}

std::optional<OsError> removeFile(const std::string& path) {
    const std::wstring wide = win::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A link to a folder is itself a folder entry; removing it leaves its
    // target alone.
    const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // For example, a junction to a folder carries both the folder bit and the reparse-point bit,
    // so RemoveDirectoryW drops the junction alone. A plain file, a file link or a missing path
    // goes to DeleteFileW, and its error is reported.
    if (!(folderLink ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())))
        return win::lastError();
    return std::nullopt;
}

std::optional<OsError> makeDirectories(const std::string& path) {
    std::error_code error;
    // Unlike the other calls here, the error comes from std::error_code, not from GetLastError
    // directly.
    std::filesystem::create_directories(std::filesystem::path(win::widen(path)), error);
    if (error)
        return OsError{error.value(), error.message()};
    return std::nullopt;
}

}  // namespace launcher::patcher

namespace launcher::patcher {

EntryKind entryKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Missing;
    // The reparse-point bit is tested before the folder bit. A junction or a folder link therefore
    // reports Link, and removeTree deletes it without descending.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Directory;
    // There is no Other here: every existing entry that is neither a link nor a folder reports
    // File.
    return EntryKind::File;
}

bool isRegularFile(const std::string& path) {
    // CreateFileW follows links; a folder needs FILE_FLAG_BACKUP_SEMANTICS
    // and so fails here.
    const HANDLE file = CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::optional<OsError> removeTree(const std::string& path) {
    // Anything that is not a real folder, such as a file, a link or a missing path, goes to
    // removeFile. A missing path therefore comes back as removeFile's error.
    if (entryKind(path) != EntryKind::Directory)
        return removeFile(path);
    // All names are read before any deletion, so the search handle is already closed when the
    // entries under it are removed.
    const auto names = listDirectory(path);
    if (!names)
        return names.error();
    for (const auto& name : names.value()) {
        if (auto error = removeTree(path + "\\" + name))
            return error;
    }
    // The folder is removed only after all its entries. The first failing entry stops the walk and
    // leaves the rest in place.
    if (!RemoveDirectoryW(win::widen(path).c_str()))
        return win::lastError();
    return std::nullopt;
}

Expected<std::vector<std::string>, OsError> listDirectory(const std::string& path) {
    using Result = Expected<std::vector<std::string>, OsError>;
    WIN32_FIND_DATAW data{};
    // The pattern "\\*" matches every entry. FindExInfoBasic leaves out the short alternate names,
    // which are not used here.
    const HANDLE find = FindFirstFileExW(win::widen(path + "\\*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return Result::failure(win::lastError());
    std::vector<std::string> names;
    std::optional<OsError> failure;
    do {
        const std::wstring name(data.cFileName);
        // A continue inside a do-while jumps to the condition, so FindNextFileW still moves past
        // "." and "..".
        if (name == L"." || name == L"..")
            continue;
        names.push_back(win::narrow(name));
    } while (FindNextFileW(find, &data));
    // FindNextFileW ends a complete listing with ERROR_NO_MORE_FILES. Any other code means the
    // listing stopped early, and it is reported after the handle is closed.
    if (GetLastError() != ERROR_NO_MORE_FILES)
        failure = win::lastError();
    FindClose(find);
    if (failure)
        return Result::failure(*failure);
    return names;
}

std::optional<OsError> makeOwnerExecutable(const std::string& path) {
    // Windows has only the read-only flag; the file is left writable.
    const std::wstring wide = win::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return win::lastError();
    // Only the read-only bit is cleared and the other attributes are kept. A file without that bit
    // is left untouched.
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return win::lastError();
    return std::nullopt;
}

}  // namespace launcher::patcher
