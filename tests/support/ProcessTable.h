#pragma once

// The machine's processes as /proc shows them, for tests that check what a
// child started and that nothing they started is left running.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace launcher::test {

// The ids of every process now in /proc.
std::vector<pid_t> processIds();

// What a process's stat file says of it; none once it is gone.
struct ProcessStat {
    char state = 0;  // 'Z': ended, waiting to be collected
    pid_t parent = 0;
};
std::optional<ProcessStat> processStat(pid_t pid);

// Whether `pid` still runs: neither gone nor ended.
bool processRuns(pid_t pid);

// The running processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);

}  // namespace launcher::test
