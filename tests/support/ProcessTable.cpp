/*
 * Reads the process table from /proc: process ids from the numeric folder names, and each
 * process's state and parent from its stat file. childrenOf lists every id and reads each stat, so
 * processes that end in between are skipped.
 */
#include "tests/support/ProcessTable.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace launcher::test {

std::vector<pid_t> processIds() {
    std::vector<pid_t> pids;
    std::error_code error;
    // A directory error ends the scan quietly, and the ids gathered so far are returned.
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

std::optional<ProcessStat> processStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // An unreadable file means the process is gone, or was never there.
    if (!std::getline(file, line))
        return std::nullopt;
    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // After the last ')', "123 (a) b) S 1 ..." leaves " S 1 ...", giving state 'S' and parent 1.
    std::istringstream fields(line.substr(nameEnd + 1));
    ProcessStat stat;
    if (!(fields >> stat.state >> stat.parent))
        return std::nullopt;
    return stat;
}

bool processRuns(pid_t pid) {
    const std::optional<ProcessStat> stat = processStat(pid);
    // 'Z' and 'X' are a process that has ended but not been collected, or one being removed.
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const pid_t pid : processIds()) {
        const std::optional<ProcessStat> stat = processStat(pid);
        if (stat && stat->parent == parent && stat->state != 'Z' && stat->state != 'X')
            children.push_back(pid);
    }
    return children;
}

}  // namespace launcher::test
