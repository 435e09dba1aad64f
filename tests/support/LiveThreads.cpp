#include "tests/support/LiveThreads.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace launcher::test {

int liveThreads() {
    // A thread that has returned, even one already joined, stays listed
    // until the kernel has finished its exit; by then it carries this flag
    // and runs none of the program's code again.
    constexpr unsigned long EXITING = 0x4;
    std::error_code error;
    int live = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        std::string stat;
        std::getline(std::ifstream(task->path() / "stat"), stat);
        // The name in parentheses may hold anything; the fields follow the
        // last ')': state, ppid, pgrp, session, tty_nr, tpgid, flags.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;  // gone since it was listed
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string skipped;
        for (int field = 0; field < 6; ++field)
            fields >> skipped;
        unsigned long flags = 0;
        if (fields >> flags && !(flags & EXITING))
            ++live;
    }
    return live;
}

}  // namespace launcher::test
