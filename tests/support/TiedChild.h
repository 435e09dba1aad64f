#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace launcher::test {

// A helper program of a fixture (an X server, a window manager).
struct TiedChildStart {
    std::vector<std::string> arguments;  // the program's name first, found on PATH
    // NAME=value entries; nothing: this process's environment.
    std::optional<std::vector<std::string>> environment;
    int handOver = -1;    // a descriptor of ours the child gets ...
    int handOverAs = -1;  // ... under this number (above 2)
};

// Starts a helper program that ends with the test: the kernel sends it
// SIGTERM when the thread that started it ends, so also when the test aborts
// or is killed. A child started on a worker thread thus ends with that
// thread. Its standard output and error go to /dev/null, so that it holds no
// pipe of whoever runs the test. Throws std::runtime_error when the program
// cannot be started.
pid_t startTiedChild(TiedChildStart start);

// Ends a tied child and collects it; answers how it ended (a wait status),
// -1 when it could not be collected. SIGTERM comes again until the child
// has ended: a server can miss one that comes just before it sleeps (Xvfb
// looks at its flag, then waits for its next timer, minutes away). So it
// is for children that take a second SIGTERM as they take the first. Past
// the fault bound (or `killAfter`) it is killed.
int endTiedChild(pid_t pid);
int endTiedChild(pid_t pid, std::chrono::milliseconds killAfter);

}  // namespace launcher::test
