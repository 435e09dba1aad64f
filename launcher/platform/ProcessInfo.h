#pragma once

#include <optional>
#include <string>
#include <vector>

namespace launcher::platform {

// The process's argument list as the system holds it, program path first
// (UTF-8).
std::vector<std::string> processArguments();

// An environment variable; nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace launcher::platform
