/*
 * Converts between UTF-8 and the system's UTF-16 with the Win32 conversion calls, each in two
 * passes: the first measures the output length and the second fills a string of exactly that
 * length. systemErrorText builds on narrow to turn a system error code into a UTF-8 message.
 */
#include "runtime/WideText_win.h"

#include <windows.h>

#include <climits>
#include <memory>

namespace morvart {

std::optional<std::wstring> widen(std::string_view utf8) {
    if (utf8.empty())
        return std::wstring();
    // The Win32 calls take an int length, so longer input yields nullopt.
    if (utf8.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    // With MB_ERR_INVALID_CHARS, an invalid sequence makes the measuring pass return 0, which ends
    // as nullopt.
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> narrow(std::wstring_view wide) {
    if (wide.empty())
        return std::string();
    if (wide.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::nullopt;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length,
                          nullptr, nullptr);
    return utf8;
}

std::string systemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The buffer comes from FormatMessageW and is released with LocalFree when owned leaves scope,
    // on either return.
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(buffer, &::LocalFree);
    // A failed FormatMessageW returns length 0, and the empty fallback keeps the view valid when
    // buffer stayed null.
    std::wstring_view text(buffer ? buffer : L"", length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    const auto utf8 = narrow(text);
    // For example, code 5 without readable text gives "error 5"; with text it gives the text
    // followed by " (error 5)".
    if (!utf8 || utf8->empty())
        return "error " + std::to_string(code);
    return *utf8 + " (error " + std::to_string(code) + ")";
}

}  // namespace morvart
