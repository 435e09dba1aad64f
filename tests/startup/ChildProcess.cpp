/*
 * Runs a program as a child process and returns its exit code and what it wrote. runChild sends
 * the child's standard output and error to files in a temporary folder and gives it /dev/null as
 * input. It spawns the child in a new process group and polls until the child ends or a deadline
 * passes, killing the whole group at the deadline. It then reads at most MAX_OUTPUT bytes of each
 * file; environmentWith builds a full environment list for the environment option.
 */
#include "tests/startup/ChildProcess.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace launcher::test {

namespace {

// 1 << 20 = 1,048,576 bytes, the cap on each captured stream.
constexpr std::size_t MAX_OUTPUT = 1 << 20;

std::string readAtMost(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads into a buffer of the full cap, then shrinks it to the bytes actually read: a 5-byte
    // file gives a 5-byte text, and a missing file gives an empty one.
    std::string text(MAX_OUTPUT, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The pointers point into `texts`, which must stay alive and unchanged until the spawn; the
// trailing null ends the list as exec-style calls require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildResult runChild(const ChildOptions& options) {
    ChildResult result;
    const TempDir streams;
    const std::string outFile = (streams / "out").string();
    const std::string errFile = (streams / "err").string();
    const std::string workingDir = options.workingDir.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.closeStdout)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.closeStderr)
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group id of 0 makes the child lead a new group whose id is its own pid, which is
    // what kill(-pid) reaches, grandchildren included.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    // Copies, because the pointer lists need non-const char* into strings that outlive the spawn
    // call.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> environment = options.environment;
    const auto argvPointers = pointers(argv);
    const auto environmentPointers = pointers(environment);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int spawnError =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, argvPointers.data(),
                      environment.empty() ? environ : environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        ADD_FAILURE() << "cannot start " << argv.front() << ": error " << spawnError;
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int status = 0;
    // Polls every 10 ms instead of blocking, so the deadline can be checked between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After the group is killed, a blocking wait reaps the child.
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A time-out or an end by signal leaves exitCode at -1.
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (!options.closeStdout)
        result.out = readAtMost(outFile);
    if (!options.closeStderr)
        result.err = readAtMost(errFile);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& drop,
                                         const std::vector<std::string>& add) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // A text without '=' makes find return npos, so the whole text is taken as the name.
        const std::string name = text.substr(0, text.find('='));
        if (std::find(drop.begin(), drop.end(), name) == drop.end())
            result.push_back(text);
    }
    result.insert(result.end(), add.begin(), add.end());
    return result;
}

}  // namespace launcher::test
