// end_guard PROGRAM [ARGUMENT...]
//
// Runs one test program of the suite (CTest starts every test through it)
// and ends as the program did, unless the program ended before its tests
// had run to their end: then it says so on standard error and ends with 1,
// even where the program's status was 0. A test that is cut short by its
// own process never reached its checks (EndMark.h).
#include "tests/support/EndMark.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

pid_t g_child = 0;

// A stop asked of the guard (CTest's time-out, Ctrl+C) is the program's.
void passOn(int signal) {
    if (g_child > 0)
        ::kill(g_child, signal);
}

std::string markFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder && *folder ? folder : "/tmp") + "/velmora-end-mark.XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        std::fprintf(stderr, "end_guard: cannot make %s: %s\n", pattern.c_str(),
                     std::strerror(errno));
        std::exit(2);
    }
    static const char text[] = "The test program has not reached its end.\n";
    const ssize_t written = ::write(fd, text, sizeof text - 1);
    ::close(fd);
    if (written != static_cast<ssize_t>(sizeof text - 1)) {
        std::fprintf(stderr, "end_guard: cannot write %s\n", pattern.c_str());
        ::unlink(pattern.c_str());
        std::exit(2);
    }
    return pattern;
}

// The guard's environment, with the mark named in it.
std::vector<std::string> childEnvironment(const std::string& mark) {
    const std::string prefix = std::string(launcher::test::END_MARK_VARIABLE) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            entries.emplace_back(*entry);
    }
    entries.push_back(prefix + mark);
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: end_guard PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const std::string mark = markFile();
    std::vector<std::string> entries = childEnvironment(mark);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t guard = ::getpid();
    g_child = ::fork();
    if (g_child < 0) {
        std::fprintf(stderr, "end_guard: cannot start %s: %s\n", argv[1], std::strerror(errno));
        ::unlink(mark.c_str());
        return 2;
    }
    if (g_child == 0) {
        // Killed with the guard, so that nothing of the test outlives it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard)
            ::_exit(127);
        ::execvpe(argv[1], argv + 1, envp.data());
        std::fprintf(stderr, "end_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        std::signal(signal, passOn);

    int status = 0;
    while (::waitpid(g_child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "end_guard: cannot wait for %s: %s\n", argv[1],
                         std::strerror(errno));
            return 2;
        }
    }
    struct stat seen {};
    const bool unfinished = ::lstat(mark.c_str(), &seen) == 0;
    ::unlink(mark.c_str());

    if (WIFSIGNALED(status)) {
        // Ended as the program did, so that CTest names the signal.
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        return 128 + signal;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (unfinished) {
        std::fprintf(stderr,
                     "\nend_guard: %s ended with status %d before its tests had run to their "
                     "end; a test cut short by its own process does not pass.\n",
                     argv[1], code);
        return code == 0 ? 1 : code;
    }
    return code;
}
