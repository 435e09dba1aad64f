#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::startup {

// Between the system's UTF-16 and the runtime's UTF-8. nullopt for text
// that cannot be converted (an unpaired surrogate, malformed UTF-8).
std::optional<std::string> utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

}  // namespace launcher::startup
