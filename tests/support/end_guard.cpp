// end_guard PROGRAM [ARGUMENT...]
//
// Runs one test program of the suite (CTest starts every test through it,
// ahead of any runner such as xvfb-run) and ends as the program did, unless
// it ended with status 0 before its tests had all run to their end and
// passed: then it says so on standard error and ends with 1. A test that is
// cut short by its own process never reached its checks (EndMark.h).
#include "tests/support/EndMark.h"

#include <sys/prctl.h>
#include <sys/resource.h>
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

volatile sig_atomic_t g_child = 0;

// A stop asked of the guard (Ctrl+C, a SIGTERM) is the program's. CTest's
// time-out kills the whole tree, and the program dies with the guard.
void passOn(int signal) {
    if (g_child > 0)
        ::kill(static_cast<pid_t>(g_child), signal);
}

std::string commandLine(char** argv) {
    std::string line;
    for (char** argument = argv; *argument; ++argument)
        line += (line.empty() ? "" : " ") + std::string(*argument);
    return line;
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
    std::string error;
    const std::string mark = launcher::test::makeEndMark(error);
    if (mark.empty()) {
        std::fprintf(stderr, "end_guard: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::string> entries = childEnvironment(mark);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t guard = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "end_guard: cannot start %s: %s\n", argv[1], std::strerror(errno));
        ::unlink(mark.c_str());
        return 2;
    }
    if (child == 0) {
        // Killed with the guard, so that nothing of the test outlives it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard)
            ::_exit(127);
        ::execvpe(argv[1], argv + 1, envp.data());
        std::fprintf(stderr, "end_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    g_child = child;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        std::signal(signal, passOn);

    int status = 0;
    // Seen ended but not yet collected, so that no signal passed on can
    // reach another process under the same number.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "end_guard: cannot wait for %s: %s\n", argv[1],
                         std::strerror(errno));
            ::unlink(mark.c_str());
            return 2;
        }
    }
    g_child = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Finished only on the system's word that the mark is gone.
    struct stat seen {};
    const bool unfinished = ::lstat(mark.c_str(), &seen) == 0 || errno != ENOENT;
    ::unlink(mark.c_str());

    if (WIFSIGNALED(status)) {
        // Ended as the program did, so that CTest names the signal.
        const int signal = WTERMSIG(status);
        // The program's core, if any, is the one to look at.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        return 128 + signal;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    // A failing status speaks for itself.
    if (unfinished && code == 0) {
        std::fprintf(stderr,
                     "\nend_guard: the test program ended with status 0 before its tests had "
                     "all run to their end and passed; a test cut short by its own process "
                     "does not pass.\nend_guard: the command was: %s\n",
                     commandLine(argv + 1).c_str());
        return 1;
    }
    return code;
}
