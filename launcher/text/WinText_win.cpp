/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls and turns system error codes
 * into text. Each conversion first asks for the needed length, then fills a buffer of exactly that
 * size.
 */
#include "launcher/text/WinText.h"

#include <windows.h>

namespace launcher::platform::win {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // A call with no buffer returns the needed count. Because the size is passed explicitly,
    // embedded zero characters are kept and no terminator is added.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

std::string errorText(unsigned long code) {
    wchar_t* text = nullptr;
    // With the allocate flag the system allocates the buffer and stores its address through the
    // pointer-to-pointer cast, so it is released with LocalFree.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text) {
        message = narrow(std::wstring(text, length));
        // Strips any trailing line breaks, spaces and full stops.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.'))
            message.pop_back();
    }
    if (text)
        LocalFree(text);
    // An unknown code or a failed lookup still gives text that names the number.
    if (message.empty())
        message = "Windows error " + std::to_string(code);
    return message;
}

}  // namespace launcher::platform::win
