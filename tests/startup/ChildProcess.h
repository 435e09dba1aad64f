#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

// A program run as a child process, with its standard output and standard
// error caught in files (a pipe could be held open by a daemon that the
// child starts, such as wineserver).
struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::filesystem::path workingDir;
    // The whole environment, "NAME=value"; empty means this process's own.
    std::vector<std::string> environment;
    bool closeStdout = false;
    bool closeStderr = false;
    std::chrono::seconds timeout{60};
};

struct ChildResult {
    bool timedOut = false;
    int exitCode = -1;  // -1 when it ended by a signal or could not start
    std::string out;
    std::string err;
};

// Runs the child in a process group of its own, which is killed when the
// time-out passes. At most 1 MiB of each stream is returned.
ChildResult runChild(const ChildOptions& options);

// This process's environment without the variables named in `drop`, plus
// `add` ("NAME=value").
std::vector<std::string> environmentWith(const std::vector<std::string>& drop,
                                         const std::vector<std::string>& add);

}  // namespace launcher::test
