/*
 * Implements OsFile over Windows file handles, whose bits are stored in the std::intptr_t m_handle
 * and cast back by handleOf. Narrow paths go through win::widen to the wide API. Failures become
 * OsError values from win::lastError, or from GetLastError and errorText where the code is already
 * in hand. Each open first closes whatever the object held.
 */
#include "launcher/patcher/OsFile.h"

#include "launcher/patcher/WinText.h"

#include <windows.h>

#include <algorithm>

namespace launcher::patcher {

namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

OsFile::~OsFile() {
    // Close errors are dropped here; close() is the call that reports them.
    if (m_handle != -1)
        CloseHandle(handleOf(m_handle));
}

std::optional<OsError> OsFile::openRead(const std::string& path) {
    close();
    // The share flags let other programs read, write or delete the file while it is open here for
    // reading.
    const HANDLE file = CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return win::lastError();
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

std::optional<OsError> OsFile::openWrite(const std::string& path) {
    close();
    const std::wstring wide = win::widen(path);
    // Deleting a link deletes the link, not its target.
    if (!DeleteFileW(wide.c_str())) {
        const DWORD code = GetLastError();
        // Only a missing file lets the open go ahead. The code is already in hand, so it is turned
        // into text directly rather than read again through GetLastError.
        if (code != ERROR_FILE_NOT_FOUND)
            return OsError{static_cast<int>(code), platform::win::errorText(code)};
    }
    // CREATE_NEW also refuses a link that was planted after the delete.
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself instead of its target.
    // FILE_SHARE_READ lets others read the file, but not write it, while it is being written.
    if (file == INVALID_HANDLE_VALUE)
        return win::lastError();
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return std::nullopt;
}

Expected<std::size_t, OsError> OsFile::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    // Each call asks for at most 1 GiB so that the count fits a DWORD. A larger request gets a
    // short read, and the caller reads again.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handleOf(m_handle), buffer, wanted, &got, nullptr))
        return Expected<std::size_t, OsError>::failure(win::lastError());
    return static_cast<std::size_t>(got);
}

std::optional<OsError> OsFile::write(std::string_view data) {
    while (!data.empty()) {
        DWORD put = 0;
        // The same 1 GiB cap applies per call. For example, 3 GiB takes three rounds, each one
        // dropping the bytes that WriteFile reports as written.
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!WriteFile(handleOf(m_handle), data.data(), length, &put, nullptr))
            return win::lastError();
        data.remove_prefix(put);
    }
    return std::nullopt;
}

std::optional<OsError> OsFile::sync() {
    if (!FlushFileBuffers(handleOf(m_handle)))
        return win::lastError();
    return std::nullopt;
}

std::optional<OsError> OsFile::close() {
    if (m_handle == -1)
        return std::nullopt;
    const HANDLE file = handleOf(m_handle);
    // The handle is marked closed before CloseHandle, so a failed close is never tried again on a
    // handle value that may already be reused.
    m_handle = -1;
    if (!CloseHandle(file))
        return win::lastError();
    return std::nullopt;
}

}  // namespace launcher::patcher
