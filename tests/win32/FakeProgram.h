/*
 * Helpers for the fake Win32 installer and launchers: they find files in the folder of the running
 * executable, convert between UTF-16 and UTF-8 with the launcher's own conversions, and read or
 * write whole files as bytes. A missing file reads as empty text, and a file that cannot be opened
 * is simply not written.
 */
#pragma once

// Helpers of the fake installer and launchers that the Windows install's
// wine tests run: files beside the running program, UTF-8 text.

#include "launcher/text/WinText.h"

#include <windows.h>

#include <string>

namespace fake {

inline std::wstring besideMe(const std::wstring& name) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const std::wstring program(path, length);
    // With no backslash in the path, find_last_of gives npos, npos + 1 wraps to 0, and the result
    // is the bare name.
    return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

inline std::string utf8(const std::wstring& wide) {
    return launcher::platform::win::narrow(wide);
}

inline std::wstring wide(const std::string& text) {
    return launcher::platform::win::widen(text);
}

inline std::string readText(const std::wstring& path) {
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

// Appending opens with OPEN_ALWAYS, so the file is created when absent; otherwise CREATE_ALWAYS
// empties it first.
inline void writeText(const std::wstring& path, const std::string& text, bool append = false) {
    const HANDLE file =
        CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace fake
