#pragma once

#include <string>
#include <string_view>

namespace launcher::startup {

// UTF-16 texts as the Win32 calls take them, and back. wchar_t is UTF-16 on
// Windows, so these only copy.
std::wstring toWide(std::u16string_view text);
std::u16string fromWide(std::wstring_view text);

}  // namespace launcher::startup
