// Opens an X server with a window manager, prints each process that this
// program started as "<pid> <name>" on a line, and aborts with them open:
// the fixtures must not outlive a test that ends so.
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The abort is what is tested, not a core file of it.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    const launcher::test::XvfbDisplay display(
        640, 480, launcher::test::XvfbDisplay::Desktop::WithWindowManager);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat))
            continue;
        // "<pid> (<name>) <state> <parent pid> ...": the name may hold
        // spaces and parentheses.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid())
            std::printf("%s %s\n", stat.substr(0, open - 1).c_str(),
                        stat.substr(open + 1, close - open - 1).c_str());
    }
    std::fflush(stdout);
    std::abort();
}
