/*
 * Implements the start-up sequence's operating-system calls over Win32. Each method converts
 * between the sequence's UTF-16 strings and wide strings with toWide and fromWide, then makes one
 * or two system calls. restrictLibrarySearch and addLibraryFolder work together: after the first,
 * loads that use the default search look only in System32 and in folders the second has added.
 * Several methods discard the system call's result, while osVersion, commandLineArguments,
 * systemIcuLoads and exists report failure to the caller.
 */
#include "startup/WinStartupOs.h"

#include "runtime/SafeLoad_win.h"
#include "startup/StartupSequence.h"
#include "startup/WideString_win.h"

#include <shellapi.h>
#include <windows.h>

#include <memory>

namespace launcher::startup {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

// Frees the array that CommandLineToArgvW returns. The array and its strings are one LocalAlloc
// block, so a single LocalFree releases all of it.
struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

}  // namespace

void WinStartupOs::restrictLibrarySearch() {
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

std::u16string WinStartupOs::ownPath() {
    std::wstring buffer(PATH_BUFFER_SIZE, L'\0');
    // GetModuleFileNameW returns 0 on failure, which leaves the result empty. For a path longer
    // than the buffer it truncates and returns the buffer's size, so the result is the cut path.
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fromWide(buffer);
}

bool WinStartupOs::systemIcuLoads() {
    // The search is limited to System32, so a copy beside the program cannot stand in for the
    // system's. The handle is freed at once because only whether the load succeeds is wanted.
    const HMODULE icu = ::LoadLibraryExW(L"icuuc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu)
        return false;
    ::FreeLibrary(icu);
    return true;
}

std::optional<OsVersion> WinStartupOs::osVersion() {
    // RtlGetVersion reports the real version whatever the program's compatibility manifest says.
    // ntdll is already mapped in every Win32 process, so a handle lookup suffices and nothing is
    // loaded.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return std::nullopt;
    const FARPROC address = ::GetProcAddress(ntdll, "RtlGetVersion");
    if (!address)
        return std::nullopt;
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(address));
    RTL_OSVERSIONINFOW info{};
    // The size must be set before the call, because RtlGetVersion uses it to tell which structure
    // it was given.
    info.dwOSVersionInfoSize = sizeof info;
    // A negative NTSTATUS is a failure, and it gives no version rather than a zeroed one.
    if (rtlGetVersion(&info) < 0)
        return std::nullopt;
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

void WinStartupOs::setWorkingFolder(const std::u16string& folder) {
    ::SetCurrentDirectoryW(toWide(folder).c_str());
}

bool WinStartupOs::exists(const std::u16string& path) {
    // Any attributes at all mean the path names a file or a folder. A missing path, or one whose
    // attributes cannot be read, counts as not existing.
    return ::GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WinStartupOs::addLibraryFolder(const std::u16string& folder) {
    ::AddDllDirectory(toWide(folder).c_str());
}

void WinStartupOs::preload(const std::u16string& path) {
    // Stays loaded for the life of the process, so the handle is dropped.
    ::LoadLibraryExW(toWide(path).c_str(), nullptr, morvart::SAFE_LOAD_FLAGS);
}

std::optional<std::vector<std::u16string>> WinStartupOs::commandLineArguments() {
    int count = 0;
    // Splits the whole command line by the usual quoting rules, with the program's path as the
    // first argument. The array is freed when split leaves scope, even on the early return.
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> split(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!split)
        return std::nullopt;
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(fromWide(split.get()[i]));
    return arguments;
}

void WinStartupOs::showErrorBox(const std::u16string& caption, const std::u16string& text) {
    ::MessageBoxW(nullptr, toWide(text).c_str(), toWide(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace launcher::startup
