// Holds the update lock for the tests from a process of its own.
// Usage: lock_holder <absolute lock path>
// Prints "held" (or "busy" when another process has the lock) and then reads
// commands from standard input: "release" drops the hold and prints
// "released"; end of input ends the process.

#include "launcher/globals/Log.h"
#include "launcher/platform/UpdateLock.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        launcher::logErrorLine("usage: lock_holder <absolute lock path>");
        return 2;
    }
    launcher::UpdateLock lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.acquire(0)) {
        launcher::logLine("busy");
        return 1;
    }
    launcher::logLine("held");

    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        if (std::strcmp(command, "release\n") == 0) {
            lock.release();
            launcher::logLine("released");
        }
    }
    return 0;
}
