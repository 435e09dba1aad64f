#include "runtime/StandardStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace morvart {

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Puts the open file `fd` in the place of `target`.
void moveTo(int fd, int target) {
    if (fd < 0 || fd == target)
        return;
    ::dup2(fd, target);
    ::close(fd);
}

}  // namespace

void completeStandardStreams() {
    if (!isOpen(STDOUT_FILENO))
        moveTo(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    if (!isOpen(STDERR_FILENO)) {
        ::mkdir("logs", 0777);
        // stderr is unbuffered in C, so every line reaches the file at once.
        moveTo(::open("logs/launcher-stderr.log", O_WRONLY | O_APPEND | O_CREAT, 0644),
               STDERR_FILENO);
    }
}

bool flushStandardStreams() {
    const bool outFlushed = std::fflush(stdout) == 0;
    const bool errFlushed = std::fflush(stderr) == 0;
    return outFlushed && errFlushed;
}

}  // namespace morvart
