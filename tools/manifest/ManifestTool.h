#pragma once

#include <string>
#include <vector>

namespace launcher::tools {

// Exit statuses of velmora-manifest.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Runs one command; `args` are the arguments after the program name.
// Results go to standard output, errors to standard error.
int runManifestTool(const std::vector<std::string>& args);

}  // namespace launcher::tools
