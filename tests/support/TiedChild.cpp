#include "tests/support/TiedChild.h"

#include "tests/support/CStrings.h"
#include "tests/support/QtWait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace launcher::test {

namespace {

// Where execvp would find `name`; resolved before the fork, after which
// nothing may allocate.
std::string resolve(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* search = std::getenv("PATH");
    std::string_view rest = search ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        const std::string path = std::string(folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(path.c_str(), X_OK) == 0)
            return path;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    throw std::runtime_error("cannot start " + name + ": not found on the search path");
}

// Hands errno to the parent through the error pipe and ends the child.
[[noreturn]] void failInChild(int errorPipe) {
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

// Between fork and exec: only async-signal-safe calls, since other threads
// of the parent may hold locks that this copy would wait on for ever.
[[noreturn]] void becomeChild(pid_t parent, const char* path, char** argv, char** envp, int devNull,
                              const TiedChildStart& start, int errorPipe) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        failInChild(errorPipe);
    // The parent may have ended before the death signal was asked for.
    if (::getppid() != parent)
        ::_exit(127);
    // A signal the test blocks or ignores would stay so across exec.
    sigset_t none;
    sigemptyset(&none);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 ||
        ::sigaction(SIGTERM, &byDefault, nullptr) != 0 || ::dup2(devNull, STDOUT_FILENO) < 0 ||
        ::dup2(devNull, STDERR_FILENO) < 0)
        failInChild(errorPipe);
    if (start.handOver >= 0) {
        // dup2 onto itself would keep the close-on-exec flag.
        const bool kept = start.handOver == start.handOverAs
                              ? ::fcntl(start.handOver, F_SETFD, 0) == 0
                              : ::dup2(start.handOver, start.handOverAs) >= 0;
        if (!kept)
            failInChild(errorPipe);
    }
    ::execve(path, argv, envp);
    failInChild(errorPipe);
}

}  // namespace

pid_t startTiedChild(TiedChildStart start) {
    const std::string path = resolve(start.arguments.at(0));
    std::vector<char*> argv = cStrings(start.arguments);
    std::vector<char*> envp;
    if (start.environment)
        envp = cStrings(*start.environment);
    const std::string program = start.arguments.front();

    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int errors[2] = {-1, -1};
    if (devNull >= 0 && ::pipe2(errors, O_CLOEXEC) == 0) {
        // The child's own descriptors must not land on what it hands over.
        for (int* fd : {&devNull, &errors[1]}) {
            if (*fd == start.handOverAs) {
                const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, start.handOverAs + 1);
                ::close(*fd);
                *fd = moved;
            }
        }
    }
    if (devNull < 0 || errors[0] < 0 || errors[1] < 0) {
        const int error = errno;
        for (const int fd : {devNull, errors[0], errors[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(parent, path.c_str(), argv.data(), start.environment ? envp.data() : environ,
                    devNull, start, errors[1]);
    const int forkError = errno;
    ::close(devNull);
    ::close(errors[1]);
    if (pid < 0) {
        ::close(errors[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(forkError));
    }
    // The pipe closes at a successful exec; an error number comes otherwise.
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(errors[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(errors[0]);
    if (got == sizeof error) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    return pid;
}

int endTiedChild(pid_t pid) {
    return endTiedChild(pid, FAULT_BOUND);
}

int endTiedChild(pid_t pid, std::chrono::milliseconds killAfter) {
    const auto killAt = std::chrono::steady_clock::now() + killAfter;
    while (true) {
        ::kill(pid, std::chrono::steady_clock::now() < killAt ? SIGTERM : SIGKILL);
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR)
            return -1;
        ::usleep(100'000);
    }
}

}  // namespace launcher::test
