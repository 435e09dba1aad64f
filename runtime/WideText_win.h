#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvart {

// UTF-8 to the system's UTF-16 and back; nullopt for malformed text.
std::optional<std::wstring> widen(std::string_view utf8);
std::optional<std::string> narrow(std::wstring_view wide);
// The system's text for error code `code`, without the trailing line end.
std::string systemErrorText(unsigned long code);

}  // namespace morvart
