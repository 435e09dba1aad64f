/*
 * Copies UTF-16 text between char16_t and wchar_t strings unit for unit; the assertion requires
 * both to have the same size.
 */
#include "startup/WideString_win.h"

namespace launcher::startup {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring toWide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string fromWide(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace launcher::startup
