/*
 * Implements the reader and the writer over Win32 file HANDLEs kept in the intptr_t field, with -1
 * meaning closed. Paths are widened to UTF-16 for CreateFileW, and each failure becomes
 * GetLastError's code with its system text. The reader shares read, write and delete access with
 * other handles; the writer shares only reading.
 */
#include "launcher/platform/SharedFile.h"

#include "launcher/text/WinText.h"

#include <windows.h>

#include <algorithm>

namespace launcher::platform {

namespace {

FileError lastError() {
    const DWORD code = GetLastError();
    return {static_cast<int>(code), win::errorText(code)};
}

// Undoes the cast made when open or create stored the HANDLE in m_handle.
HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

SharedReader::~SharedReader() {
    if (m_handle != -1)
        CloseHandle(handleOf(m_handle));
}

std::optional<FileError> SharedReader::open(const std::string& path) {
    // Sharing every access: the game and the launcher keep writing their
    // logs, and may rotate them, while the support log reads them. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened.
    const HANDLE file = CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

Expected<std::uint64_t, FileError> SharedReader::seekToEnd() {
    LARGE_INTEGER end{};
    // A zero distance from FILE_END puts the position at the end, so the new position is the
    // file's size.
    if (!SetFilePointerEx(handleOf(m_handle), LARGE_INTEGER{}, &end, FILE_END))
        return Expected<std::uint64_t, FileError>::failure(lastError());
    return static_cast<std::uint64_t>(end.QuadPart);
}

std::optional<FileError> SharedReader::seek(std::uint64_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handleOf(m_handle), position, nullptr, FILE_BEGIN))
        return lastError();
    return std::nullopt;
}

Expected<std::size_t, FileError> SharedReader::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a larger request is cut to 1 GiB (1073741824 bytes) and the
    // caller gets a shorter count back.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handleOf(m_handle), buffer, wanted, &got, nullptr))
        return Expected<std::size_t, FileError>::failure(lastError());
    // A synchronous ReadFile at the end of the file succeeds with 0 bytes, the 0 that marks the
    // end.
    return static_cast<std::size_t>(got);
}

FileWriter::~FileWriter() {
    close();
}

std::optional<FileError> FileWriter::create(const std::string& path) {
    const HANDLE file =
        CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FileError error = lastError();
        // Either code counts as a taken name.
        error.nameTaken = error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
        return error;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

std::optional<FileError> FileWriter::write(std::string_view data) {
    while (!data.empty()) {
        // Each piece of at most 1 GiB fits a DWORD. `wrote` may fall short, and the loop goes on
        // from there.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(handleOf(m_handle), data.data(), piece, &wrote, nullptr))
            return lastError();
        data.remove_prefix(wrote);
    }
    return std::nullopt;
}

std::optional<FileError> FileWriter::close() {
    if (m_handle == -1)
        return std::nullopt;
    const HANDLE file = handleOf(m_handle);
    // Cleared before CloseHandle, so the destructor's call returns at once even after a failed
    // close.
    m_handle = -1;
    if (!CloseHandle(file))
        return lastError();
    return std::nullopt;
}

}  // namespace launcher::platform
