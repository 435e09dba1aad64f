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

// Sets or removes a variable of the process's environment, which the
// launcher's child processes inherit. Not safe while another thread reads
// the environment: call these before any thread starts.
bool setEnvironmentVariable(const char* name, const std::string& value);
bool unsetEnvironmentVariable(const char* name);

// A console or pipe whose reader has gone must not end the process: a write
// to it then fails with an error instead (POSIX's SIGPIPE). Nothing to do
// on Windows.
void ignoreBrokenPipes();

}  // namespace launcher::platform
