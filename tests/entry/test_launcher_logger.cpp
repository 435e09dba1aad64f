/*
 * Tests the per-run launcher logger: how its file name follows the local start time, that it
 * creates logs/launcher under the working folder, how it prunes older logs, how it handles a
 * shared name, a planted link, early lines and blocked paths, and how it behaves in a real child
 * process. Tests that depend on local time set TZ with UtcZone, and tests that build a logger
 * first switch the working folder to a fresh TempDir. The child tests spawn the program named by
 * ENTRY_LOGGER_CHILD with each standard stream either piped or closed. They drain both pipes until
 * end of file, reap the child, and then check its exit status, its console output and the log
 * folder.
 */
#include "MORVALauncher/LauncherLogger.h"
#include "launcher/globals/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Passed to posix_spawn so that the child gets the test's environment.
extern char** environ;

using namespace launcher;
using launcher::test::readFile;
using launcher::test::ScopedEnv;
using launcher::test::ScopedWorkingDir;
using launcher::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

// Builds a system_clock time from UTC calendar fields; for example, utc(2026, 3, 13, 9, 5, 7) is
// 09:05:07 UTC on 13 March 2026.
Clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second};
}

// Start of this test's runs; the older logs below are all from 2025.
const Clock::time_point RUN_TIME = utc(2026, 3, 13, 9, 5, 7);

// Older per-run logs, oldest first: one a minute from 1 January 2025.
std::vector<std::string> olderLogNames(int count) {
    // Index i maps to day 1 + i/1440, hour i/60 % 24 and minute i % 60, so i = 61 gives
    // launcher-250101_010100.log. The digits are zero-padded, so name order is time order and the
    // list runs oldest first.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "launcher-2501%02d_%02d%02d00.log", 1 + i / 1440,
                      i / 60 % 24, i % 60);
        names.emplace_back(name);
    }
    return names;
}

// A set, so comparisons ignore the order in which the folder is listed.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class UtcZone {
public:
    // ScopedEnv has already set TZ when the body runs, so tzset makes the C time functions use
    // UTC.
    UtcZone() : m_tz("TZ", "UTC0") { ::tzset(); }
    ~UtcZone() { ::tzset(); }

private:
    ScopedEnv m_tz;
};

}  // namespace

// The year part counts years since 2000 with at least two digits, so 2009 gives 09 and 2100 gives
// 100. In the POSIX zone XYZ-2, local time is UTC plus two hours, so 23:00 UTC on 31 December
// lands on 1 January of the next year.
TEST(LauncherLogger, FileNameIsTheLocalStartTime) {
    struct Case {
        const char* zone;
        Clock::time_point start;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"UTC0", utc(2026, 3, 13, 9, 5, 7), "launcher-260313_090507.log"},
        // Two hours east of UTC: the name shows local time, not UTC.
        {"XYZ-2", utc(2026, 3, 13, 7, 5, 7), "launcher-260313_090507.log"},
        {"XYZ-2", utc(2025, 12, 31, 23, 0, 0), "launcher-260101_010000.log"},
        {"UTC0", utc(2009, 1, 2, 3, 4, 5), "launcher-090102_030405.log"},
        {"UTC0", utc(2100, 1, 1, 0, 0, 0), "launcher-1000101_000000.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TZ is restored at the end of each case, and the tzset after the loop makes the restored
        // zone take effect.
        ScopedEnv zone("TZ", c.zone);
        ::tzset();
        EXPECT_EQ(LauncherLogger::logFileName(c.start), c.name);
    }
    ::tzset();
}

// Both logLine and logErrorLine reach the file in call order, so the logger has taken over both
// output paths.
TEST(LauncherLogger, CreatesItsFoldersAndLogAndTakesOverOutput) {
    UtcZone zone;
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());

    LauncherLogger logger(RUN_TIME);
    EXPECT_EQ(LauncherLogger::logPrefix, "launcher-");
    const fs::path expected = dir / "logs/launcher/launcher-260313_090507.log";
    EXPECT_EQ(logger.logPath(), expected);

    logLine(":Test: to standard output");
    logErrorLine("to standard error");
    EXPECT_EQ(readFile(expected), ":Test: to standard output\nto standard error\n");
}

// Only names of the form launcher-*.log count, ranked by name. The newest thirty stay and the new
// log is made afterwards, so it is never counted. With 35 dated logs, 5 go; an extra
// launcher-abc.log sorts above every digit and takes one of the thirty places, so 6 dated logs go.
TEST(LauncherLogger, PrunesToTheNewestThirtyBeforeOpening) {
    struct Case {
        const char* name;
        int older;
        std::vector<std::string> others;  // never removed
        int removed;                      // how many of the oldest dated logs go
    };
    const std::vector<Case> cases = {
        {"35 older", 35, {}, 5},
        {"31 older", 31, {}, 1},
        {"30 older", 30, {}, 0},
        {"3 older", 3, {}, 0},
        {"none", 0, {}, 0},
        // Letters sort after digits, so this one counts among the newest.
        {"undated name", 35, {"launcher-abc.log"}, 6},
        {"other forms",
         35,
         {"other.log", "launcher-1.txt", "launcher-250101_000000.log.bak", "Launcher-1.log",
          "xlauncher-1.log"},
         5},
    };
    UtcZone zone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "logs/launcher";
        fs::create_directories(folder);
        const std::vector<std::string> older = olderLogNames(c.older);
        for (const auto& name : older)
            launcher::test::writeFile(folder / name, "old\n");
        for (const auto& name : c.others)
            launcher::test::writeFile(folder / name, "other\n");

        // Set only after the files exist, because the logger prunes in its constructor.
        ScopedWorkingDir cwd(dir.path());
        LauncherLogger logger(RUN_TIME);

        // Expected set: the older names minus the c.removed oldest, plus the untouched others and
        // this run's log.
        std::set<std::string> expected(older.begin() + c.removed, older.end());
        expected.insert(c.others.begin(), c.others.end());
        expected.insert("launcher-260313_090507.log");
        EXPECT_EQ(namesIn(folder), expected);
    }
}

TEST(LauncherLogger, PruningStopsAtTheFirstFailure) {
    TempDir dir;
    const std::vector<std::string> older = olderLogNames(35);
    for (const auto& name : older)
        launcher::test::writeFile(dir / name, "old\n");

    // A folder with a log's name cannot be removed as a file; the logs after
    // it stay even though they are among the oldest.
    fs::remove(dir / older[2]);
    // The removals go in age order: older[0] and older[1] are removed, older[2] is a directory and
    // fails, and pruning stops there. So older[3] and older[4] stay even though 35 logs should
    // lose 5.
    fs::create_directory(dir / older[2]);
    LauncherLogger::pruneOldLogs(dir.path());
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>(older.begin() + 2, older.end()));
    EXPECT_TRUE(fs::is_directory(dir / older[2]));

    // A folder that cannot be listed is no error either.
    EXPECT_NO_THROW(LauncherLogger::pruneOldLogs(dir / "missing"));
}

TEST(LauncherLogger, TwoRunsInOneSecondAppendToOneFile) {
    UtcZone zone;
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    const fs::path log = dir / "logs/launcher/launcher-260313_090507.log";
    fs::create_directories(log.parent_path());
    launcher::test::writeFile(log, "earlier\n");

    // Both runs get the same name from the same start time. The file is opened for appending, so
    // the earlier content stays and every write, including the first tee's later write, lands at
    // the current end.
    LauncherLogger first(RUN_TIME);
    logLine("one");
    LauncherLogger second(RUN_TIME);
    logLine("two");
    // The first run's tee appends after the second's line instead of
    // writing at its own old position.
    first.outputTee().write("three\n");

    EXPECT_EQ(first.logPath(), second.logPath());
    EXPECT_EQ(readFile(log), "earlier\none\ntwo\nthree\n");
}

// The logger replaces the link with a regular file of its own instead of writing through it, so
// the link's target keeps its content.
TEST(LauncherLogger, ALinkPlantedAtTheLogsNameIsNotFollowed) {
    UtcZone zone;
    TempDir dir;
    TempDir elsewhere;
    ScopedWorkingDir cwd(dir.path());
    const fs::path victim = elsewhere.write("victim", "precious\n");
    const fs::path log = dir / "logs/launcher/launcher-260313_090507.log";
    fs::create_directories(log.parent_path());
    fs::create_symlink(victim, log);

    LauncherLogger logger(RUN_TIME);
    logLine(":Test: into the log");
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(log));
    EXPECT_EQ(readFile(log), ":Test: into the log\n");
}

// Lines logged before any logger exists are kept. The logger writes them first and consumes them,
// which is why takeEarlyLines is empty afterwards.
TEST(LauncherLogger, EarlyLinesGoIntoTheLogFirst) {
    UtcZone zone;
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());

    logEarlyLine(":Test: before the log");
    LauncherLogger logger(RUN_TIME);
    logLine(":Test: after");
    EXPECT_EQ(readFile(logger.logPath()), ":Test: before the log\n:Test: after\n");
    EXPECT_TRUE(takeEarlyLines().empty());
}

// Each blocker puts a file where a folder belongs, or a folder where the log file belongs. In
// every case the constructor throws std::system_error.
TEST(LauncherLogger, FolderAndOpenErrorsAreReported) {
    struct Case {
        const char* name;
        const char* blocker;  // made in the way of the logger
        bool folder;
    };
    const std::vector<Case> cases = {
        {"a file named logs", "logs", false},
        {"a file named logs/launcher", "logs/launcher", false},
        {"a folder with the log's name", "logs/launcher/launcher-260313_090507.log", true},
    };
    UtcZone zone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.folder)
            fs::create_directories(dir / c.blocker);
        else
            dir.write(c.blocker, "");
        ScopedWorkingDir cwd(dir.path());
        EXPECT_THROW(LauncherLogger{RUN_TIME}, std::system_error);
    }
}

namespace {

// Owns one descriptor, with -1 meaning none. It closes the descriptor on reset or destruction, and
// copying is deleted so the descriptor is closed only once.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd != -1)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd;
};

struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Cap of 1 MiB per stream. Reading goes on past the cap so that the child never blocks on a full
// pipe; the extra bytes are dropped.
constexpr std::size_t MAX_CHILD_OUTPUT = 1 << 20;

// Runs the helper in `workDir`. A stream that is not closed is a pipe whose
// whole content is returned.
ChildRun runChild(const fs::path& workDir, bool closeOut, bool closeErr,
                  const char* mode = nullptr) {
    ChildRun run;
    int outFds[2], errFds[2];
    // With O_CLOEXEC the pipe ends reach the child only through the dup2 actions, whose copies on
    // descriptors 1 and 2 stay open across exec.
    if (::pipe2(outFds, O_CLOEXEC) != 0 || ::pipe2(errFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return run;
    }
    UniqueFd outRead(outFds[0]), outWrite(outFds[1]), errRead(errFds[0]), errWrite(errFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closing the descriptor makes the child start with no standard output at all, not one that
    // points somewhere else.
    if (closeOut)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    if (closeErr)
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    std::string program = ENTRY_LOGGER_CHILD;
    std::string folder = workDir.string();
    std::string modeText = mode ? mode : "";
    // A null mode ends argv after the folder, so the child gets only one argument.
    char* argv[] = {program.data(), folder.data(), mode ? modeText.data() : nullptr, nullptr};
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads would never see end of file and the loop
    // would not finish.
    outWrite.reset();
    errWrite.reset();
    if (spawnError != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << spawnError;
        return run;
    }

    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    // Counts the streams still open. A stream that is done gets fd -1, which poll skips.
    int open = 2;
    while (open > 0) {
        // An interrupted poll is retried; any other error stops reading and goes straight to
        // reaping the child.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0 && sinks[i]->size() < MAX_CHILD_OUTPUT) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got <= 0) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::waitpid(pid, &run.status, 0);
    return run;
}

}  // namespace

// An exception that nothing handles on a worker thread ends the process, and
// its report reaches the per-run log as well as standard error.
TEST(LauncherLogger, UnhandledExceptionIsReportedInTheLog) {
    // In throw mode the child must die by SIGABRT. The report must appear both on its standard
    // error and in some file under logs/launcher, so every file there is read.
    TempDir dir;
    const ChildRun run = runChild(dir.path(), false, false, "throw");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    const std::string report = "Unhandled exception: worker failed\n";
    EXPECT_NE(run.err.find(report), std::string::npos) << run.err;
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir / "logs" / "launcher"))
        log += readFile(entry.path());
    EXPECT_NE(log.find(report), std::string::npos) << log;
}

// A real child process builds the log with the process's own streams as the
// console: every line reaches the file, and each stream that is there.
TEST(LauncherLogger, ChildProcessLogsToFileAndConsole) {
    // Split by stream as the child writes them. The log holds all seven lines in write order,
    // starting with the early line.
    const std::string outLines = ":child: out\n:child: cout\n:child: last\n";
    const std::string errLines = ":child: err\n:child: cerr\n:child: qt\n";
    const std::string logLines =
        ":child: early\n:child: out\n:child: err\n:child: cout\n:child: cerr\n:child: qt\n"
        ":child: last\n";
    struct Case {
        const char* name;
        bool closeOut;
        bool closeErr;
        std::string out;
        std::string err;
    };
    // Closing a stream removes only that stream's console copy. The log always gets every line.
    const std::vector<Case> cases = {
        // The early line was printed before the log existed, so the console
        // has it once and the log takes it from the kept lines.
        {"both streams", false, false, ":child: early\n" + outLines, errLines},
        {"no standard output", true, false, "", errLines},
        {"no standard error", false, true, ":child: early\n" + outLines, ""},
        {"no console at all", true, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ChildRun run = runChild(dir.path(), c.closeOut, c.closeErr);
        ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);

        const auto logs = namesIn(dir / "logs/launcher");
        // Exactly one log file, because each case starts in an empty folder.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_TRUE(logs.begin()->starts_with("launcher-"));
        EXPECT_EQ(readFile(dir / "logs/launcher" / *logs.begin()), logLines);
    }
}
