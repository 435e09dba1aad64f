#pragma once

// UTF-8 text and system messages on Windows: below every layer that calls
// the system, as the other text helpers are.

#include <string>

namespace launcher::platform::win {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
// The system's description of an error code, without the closing full stop.
std::string errorText(unsigned long code);

}  // namespace launcher::platform::win
