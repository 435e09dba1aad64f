// The Windows form of the per-run log's OS calls. Qt-free, so that the
// MinGW build compiles and tests it.
#include "MORVALauncher/LogAndOutput.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace launcher {
namespace {

std::error_code lastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

HANDLE handleOf(LogAndOutput::File::Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

LogAndOutput::File::Handle fromHandle(HANDLE handle) {
    return reinterpret_cast<LogAndOutput::File::Handle>(handle);
}

bool sameFile(HANDLE open, const wchar_t* path) {
    BY_HANDLE_FILE_INFORMATION openInfo{};
    if (!::GetFileInformationByHandle(open, &openInfo))
        return false;
    const HANDLE named =
        ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION namedInfo{};
    const bool same = ::GetFileInformationByHandle(named, &namedInfo) &&
                      namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber &&
                      namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh &&
                      namedInfo.nFileIndexLow == openInfo.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

// A stream the process started with: present, and not a stand-in that the
// launcher's runtime put in place of a missing one. The runtime gives a
// process without a console NUL as standard output and the start-up error
// log as standard error; a character device that is no console is NUL.
LogAndOutput::File initialStream(DWORD which, bool mayBeErrorLog) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return {};
    const DWORD type = ::GetFileType(handle);
    DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && !::GetConsoleMode(handle, &mode))
        return {};
    if (mayBeErrorLog && type == FILE_TYPE_DISK) {
        std::wstring path;
        for (const char* c = LogAndOutput::STARTUP_ERROR_LOG; *c; ++c)
            path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
        if (sameFile(handle, path.c_str()))
            return {};
    }
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    return LogAndOutput::File(fromHandle(copy));
}

}  // namespace

void LogAndOutput::File::close() {
    if (isOpen())
        ::CloseHandle(handleOf(std::exchange(m_handle, INVALID)));
}

std::error_code LogAndOutput::File::write(std::string_view text) {
    if (!isOpen())
        return std::make_error_code(std::errc::bad_file_descriptor);
    while (!text.empty()) {
        const DWORD piece = static_cast<DWORD>(
            std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        if (!::WriteFile(handleOf(m_handle), text.data(), piece, &written, nullptr))
            return lastError();
        text.remove_prefix(written);
    }
    return {};
}

std::error_code LogAndOutput::File::flush() {
    return {};
}

LogAndOutput::File LogAndOutput::File::openForAppend(const std::filesystem::path& path,
                                                     std::error_code& error) {
    error.clear();
    // FILE_APPEND_DATA alone: every write goes to the end, also when another
    // run appends to the same file.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return {};
    }
    return File(fromHandle(handle));
}

LogAndOutput::File LogAndOutput::File::initialStandardOutput() {
    return initialStream(STD_OUTPUT_HANDLE, false);
}

LogAndOutput::File LogAndOutput::File::initialStandardError() {
    return initialStream(STD_ERROR_HANDLE, true);
}

std::error_code LogAndOutput::File::removeFile(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str()))
        return lastError();
    return {};
}

}  // namespace launcher
