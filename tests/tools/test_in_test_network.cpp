// scripts/in-test-network.sh: the game service program in a private network
// namespace, where the .test domain leads to it, and the launcher's patcher
// (velmora-patchrun beside a test-environment.json) patching from inside;
// ended by a signal, the runner ends what runs inside; started from a
// terminal, its command has the terminal.

#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GameServiceFixture.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString arg(const fs::path& path) {
    return QString::fromStdString(path.string());
}

ToolRun runner(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return runTool(RUNNER_PATH, arguments, environment, {}, 120'000);
}

// The processes of session `session`: whatever was started on a terminal
// that it leads, wherever in it.
std::vector<pid_t> sessionMembers(pid_t session) {
    std::vector<pid_t> members;
    for (const pid_t pid : processIds()) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(file, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0, group = 0, sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session && state != 'Z')
            members.push_back(pid);
    }
    return members;
}

// A pseudo-terminal that a process takes as its controlling terminal, as a
// login shell has its terminal: the process leads a session of its own and
// its group is the terminal's foreground. The test types at the other side.
class Terminal {
public:
    Terminal() {
        EXPECT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0)
            << std::strerror(errno);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    // Whatever fails, nothing started on the terminal stays running.
    ~Terminal() {
        if (m_session > 0) {
            for (const pid_t pid : sessionMembers(m_session))
                ::kill(pid, SIGKILL);
        }
        ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Starts `process` on the terminal; the test keeps only its own side, so
    // that the terminal hangs up when the session has ended.
    bool start(QProcess& process, const QString& program, const QStringList& arguments) {
        const int slave = m_slave;
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(slave, fd);
            // Bash cannot trap a signal that it was started with ignored.
            ::signal(SIGINT, SIG_DFL);
        });
        process.start(program, arguments);
        const bool started = process.waitForStarted();
        m_session = pid_t(process.processId());
        ::close(m_slave);
        m_slave = -1;
        return started;
    }

    void type(std::string_view keys) const {
        EXPECT_EQ(::write(m_master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // The key that interrupts the foreground (Ctrl+C), and the one that
    // suspends it (Ctrl+Z).
    char interruptKey() const { return controlKey(VINTR); }
    char suspendKey() const { return controlKey(VSUSP); }
    pid_t foregroundGroup() const { return ::tcgetpgrp(m_master); }
    // All that the terminal showed once `shell`, started on it, has ended
    // (with status 0, or the test fails).
    std::string shownAtEnd(const QProcess& shell) {
        EXPECT_TRUE(waitUntil([&] {
            shown();
            return shell.state() == QProcess::NotRunning;
        })) << shown();
        EXPECT_EQ(shell.exitCode(), 0) << shown();
        return shown();
    }
    // All that the terminal has shown so far.
    const std::string& shown() {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_shown.append(buffer, size_t(count));
        return m_shown;
    }

private:
    char controlKey(int which) const {
        termios modes{};
        EXPECT_EQ(::tcgetattr(m_master, &modes), 0);
        return char(modes.c_cc[which]);
    }

    int m_master = -1;
    int m_slave = -1;
    pid_t m_session = 0;
    std::string m_shown;
};

TEST(InTestNetwork, PatchRunOfTheLauncherReachesTheServiceByItsTestDomain) {
    TestContent content;
    TempDir work;
    const fs::path install = work / "install";
    const fs::path game = work / "game";
    fs::create_directories(install);
    fs::create_directories(game);
    // A copy beside test-environment.json, as a launcher install would be.
    fs::copy_file(PATCHRUN_PATH, install / "velmora-patchrun");
    const fs::path old = work.write("world-v1.bin", TestContent::worldV1());
    work.write("inside.sh",
               "cd \"$1\"\n"
               "./velmora-patchrun --game-dir \"$2\" > run1.txt 2>&1; echo $? > run1.rc\n"
               "cp \"$3\" \"$2/data/world.bin\"\n"
               "./velmora-patchrun --game-dir \"$2\" > run2.txt 2>&1; echo $? > run2.rc\n"
               "curl --silent --show-error --cacert test-environment-ca.pem "
               "https://www.velmora.test/ > site.txt 2>&1\n");

    const ToolRun run =
        runner({"--service", SERVICE_PATH, "--content", arg(content.path()), "--state",
                arg(work / "state"), "--test-environment", arg(install), "--", "sh",
                arg(work / "inside.sh"), arg(install), arg(game), arg(old)});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const auto read = [&](const char* name) { return readFile(install / name); };
    EXPECT_EQ(read("run1.rc"), "0\n") << read("run1.txt");
    EXPECT_EQ(read("run2.rc"), "0\n") << read("run2.txt");
    for (const char* line : {"signal serverVersion Server v2.5.0", "signal showRelease true"}) {
        EXPECT_NE(read("run1.txt").find(line), std::string::npos) << line << read("run1.txt");
    }
    EXPECT_EQ(read("run1.txt").find("Failed to fetch release notes feed"), std::string::npos);
    EXPECT_NE(read("run2.txt").find(":LauncherPatcher: Patch applied successfully for world.bin_"),
              std::string::npos)
        << read("run2.txt");
    EXPECT_EQ(readFile(game / "data/world.bin"), TestContent::worldV2());
    EXPECT_EQ(readFile(game / "data/shared.txt"), TestContent::sharedV2());
    EXPECT_EQ(read("site.txt"), "<h1>Velmora</h1>");

    // The service answered for the test domain's hosts, and has stopped.
    const std::string record = readFile(work / "state/requests.jsonl");
    for (
        const char* request :
        {R"({"host":"download.velmora.test","method":"GET","path":"/linux2/patcher.json","status":200)",
         R"({"host":"api.velmora.test","method":"GET","path":"/releases/feed/","status":200)",
         R"("path":"/common/patches/world.bin_)"}) {
        EXPECT_NE(record.find(request), std::string::npos) << request << "\n" << record;
    }
    EXPECT_NE(readFile(work / "state/service.log").find(":GameService: Stopping (signal 15)"),
              std::string::npos);
    EXPECT_EQ(readFile("/etc/hosts").find("velmora.test"), std::string::npos);
}

TEST(InTestNetwork, HostsLeadToLoopbackOnlyInside) {
    const ToolRun run = runner({"--domain", "qa.velmora.test", "--host", "extra.velmora.test", "--",
                                "getent", "hosts", "api.qa.velmora.test", "extra.velmora.test"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("127.0.0.1 ", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    // The command's own exit status comes back.
    EXPECT_EQ(runner({"--", "sh", "-c", "exit 7"}).exitCode, 7);
}

// Ended by a signal, the runner ends its command with what the command
// started, then the service, and exits with the signal's status.
TEST(InTestNetwork, ASignalEndsTheCommandWithWhatItStartedAndThenTheService) {
    TestContent content;
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        TempDir work;
        const fs::path pids = work / "pids";
        QProcess run;
        // Whatever fails, nothing that this case started stays running.
        std::vector<pid_t> started;
        const auto leaveNothing = qScopeGuard([&] {
            for (const pid_t pid : started) {
                if (processRuns(pid))
                    ::kill(pid, SIGKILL);
            }
        });
        // Bash cannot trap a signal that it was started with ignored, as a
        // test program started in the background by a shell has SIGINT.
        run.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        // The command starts a child of its own, notes both, and waits.
        run.start(
            RUNNER_PATH,
            {"--service", SERVICE_PATH, "--content", arg(content.path()), "--state",
             arg(work / "state"), "--", "sh", "-c",
             "sleep 600 & echo \"$$ $!\" > \"$0.new\"; mv \"$0.new\" \"$0\"; wait", arg(pids)});
        ASSERT_TRUE(run.waitForStarted());
        const auto runner = pid_t(run.processId());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(pids); }, 60s))
            << run.readAll().toStdString();
        pid_t command = 0;
        pid_t child = 0;
        std::istringstream(readFile(pids)) >> command >> child;
        std::vector<pid_t> service = childrenOf(runner);
        std::erase(service, command);
        started = service;
        started.insert(started.end(), {command, child});
        ASSERT_EQ(service.size(), 1u);
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(service[0]) + "/exe"),
                  fs::canonical(SERVICE_PATH));

        ASSERT_EQ(::kill(runner, c.signal), 0);
        EXPECT_TRUE(run.waitForFinished(30'000)) << "the runner still runs";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.readAll().toStdString();
        // The runner collected the command and the service before it ended;
        // the command's child, an orphan by then, was sent its end.
        EXPECT_FALSE(processRuns(command));
        EXPECT_FALSE(processRuns(service[0]));
        EXPECT_TRUE(waitUntil([&] { return !processRuns(child); }));
        EXPECT_NE(readFile(work / "state/service.log").find(":GameService: Stopping (signal 15)"),
                  std::string::npos);
    }
}

// After TERM the runner gives its command time to clean up before it sends
// KILL: the command's clean-up waits on a gate that the test opens only once
// it has seen the clean-up begin.
TEST(InTestNetwork, AfterTermTheCommandMayCleanUpBeforeItIsKilled) {
    TempDir work;
    const fs::path gate = work / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // Open at both ends, so that neither side's open waits for the other.
    const int gateFd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gateFd, 0);
    const auto closeGate = qScopeGuard([&] { ::close(gateFd); });
    QProcess run;
    // Whatever fails, nothing that this test started stays running: the
    // command notes its process group, which the runner made for it.
    pid_t command = 0;
    const auto leaveNothing = qScopeGuard([&] {
        run.kill();
        run.waitForFinished();
        if (command > 0)
            ::kill(-command, SIGKILL);
    });
    run.start(RUNNER_PATH, {"--", "bash", "-c",
                            "trap 'touch \"$0/cleaning\"; read -r line < \"$0/gate\"; "
                            "echo \"$line\" > \"$0/mark\"; exit 0' TERM\n"
                            "echo $$ > \"$0/pid.new\"; mv \"$0/pid.new\" \"$0/pid\"\n"
                            "while :; do sleep 600 & wait $!; done",
                            arg(work.path())});
    ASSERT_TRUE(run.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(work / "pid"); })) << run.readAll().toStdString();
    std::istringstream(readFile(work / "pid")) >> command;

    ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return fs::exists(work / "cleaning") || run.state() == QProcess::NotRunning; }));
    ASSERT_EQ(::write(gateFd, "cleaned\n", 8), 8);
    ASSERT_TRUE(waitUntil([&] { return run.state() == QProcess::NotRunning; }))
        << "the runner still runs";
    EXPECT_EQ(run.exitCode(), 143) << run.readAll().toStdString();
    ASSERT_TRUE(fs::exists(work / "mark")) << "the command was killed while it cleaned up";
    EXPECT_EQ(readFile(work / "mark"), "cleaned\n");
}

// Started from a terminal, the command reads and writes it; once the runner
// has ended, the terminal is its caller's again (here a script that reads
// the next line).
TEST(InTestNetwork, FromATerminalTheCommandReadsItAndTheCallerHasItBackAfter) {
    Terminal terminal;
    QProcess shell;
    ASSERT_TRUE(terminal.start(shell, "bash",
                               {"-c",
                                "\"$0\" -- bash -c 'read x; echo got:$x'\n"
                                "echo \"runner:$?\"\n"
                                "read y; echo \"after:$y\"",
                                RUNNER_PATH}));
    terminal.type("typed line\nnext line\n");
    const std::string shown = terminal.shownAtEnd(shell);
    for (const char* line : {"got:typed line\r\n", "runner:0\r\n", "after:next line\r\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
}

// Ctrl+Z while the command has the terminal: nothing is suspended, for
// nothing would hand the terminal back; the command goes on reading it.
TEST(InTestNetwork, WithATerminalCtrlZSuspendsNothing) {
    Terminal terminal;
    QProcess run;
    ASSERT_TRUE(terminal.start(
        run, RUNNER_PATH,
        {"--", "bash", "-c", "echo ready; read x; echo got:$x; read y; echo got:$y"}));
    ASSERT_TRUE(waitUntil([&] { return terminal.shown().find("ready") != std::string::npos; }))
        << terminal.shown();
    terminal.type("first\n");
    ASSERT_TRUE(waitUntil([&] { return terminal.shown().find("got:first") != std::string::npos; }))
        << terminal.shown();
    terminal.type(std::string(1, terminal.suspendKey()));
    terminal.type("second\n");
    EXPECT_TRUE(waitUntil([&] {
        terminal.shown();
        return run.state() == QProcess::NotRunning;
    })) << terminal.shown();
    EXPECT_EQ(run.exitCode(), 0) << terminal.shown();
    EXPECT_NE(terminal.shown().find("got:second"), std::string::npos) << terminal.shown();
}

// The command has the terminal, so the terminal's Ctrl+C reaches its group
// and not the runner; the runner still ends what is left of that group (a
// child started in the background ignores Ctrl+C) and the service, and ends
// with 130. TERM to the runner ends the command's group as without one.
TEST(InTestNetwork, WithATerminalCtrlCAndTermEndTheCommandsGroupAndTheService) {
    TestContent content;
    enum class End { CtrlC, Term };
    const struct {
        End end;
        int exitCode;
    } cases[] = {{End::CtrlC, 130}, {End::Term, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end == End::CtrlC ? "Ctrl+C" : "TERM");
        TempDir work;
        const fs::path pids = work / "pids";
        Terminal terminal;
        QProcess run;
        ASSERT_TRUE(terminal.start(
            run, RUNNER_PATH,
            {"--service", SERVICE_PATH, "--content", arg(content.path()), "--state",
             arg(work / "state"), "--", "sh", "-c",
             "sleep 600 & echo \"$$ $!\" > \"$0.new\"; mv \"$0.new\" \"$0\"; wait", arg(pids)}));
        const auto runner = pid_t(run.processId());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(pids); })) << terminal.shown();
        pid_t command = 0;
        pid_t child = 0;
        std::istringstream(readFile(pids)) >> command >> child;
        std::vector<pid_t> service = childrenOf(runner);
        std::erase(service, command);
        ASSERT_EQ(service.size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return terminal.foregroundGroup() == command; }))
            << "the terminal's foreground group is " << terminal.foregroundGroup();

        if (c.end == End::CtrlC)
            terminal.type(std::string(1, terminal.interruptKey()));
        else
            ASSERT_EQ(::kill(runner, SIGTERM), 0);
        EXPECT_TRUE(waitUntil([&] {
            terminal.shown();
            return run.state() == QProcess::NotRunning;
        })) << "the runner still runs";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode) << terminal.shown();
        EXPECT_FALSE(processRuns(command));
        EXPECT_FALSE(processRuns(service[0]));
        EXPECT_TRUE(waitUntil([&] { return !processRuns(child); }));
        EXPECT_NE(readFile(work / "state/service.log").find(":GameService: Stopping (signal 15)"),
                  std::string::npos);
    }
}

// A command with the terminal may change its modes (stty, an editor) and be
// ended before it puts them back. The runner puts them back itself: its
// caller, to whom it ends with a status and not by the signal, would not.
// The caller here shows the modes once the runner has ended.
TEST(InTestNetwork, WithATerminalTheCallerGetsItsModesBackHoweverTheCommandEnds) {
    enum class End { Line, CtrlC, Term };
    const struct {
        End end;
        const char* name;
        int exitCode;
    } cases[] = {
        {End::Line, "ends after a line", 0}, {End::CtrlC, "Ctrl+C", 130}, {End::Term, "TERM", 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path changed = work / "changed";
        Terminal terminal;
        QProcess shell;
        // Bash makes the mark itself: Ctrl+C while it has yet to collect a
        // child (touch) would count as that child's, and bash would go on.
        ASSERT_TRUE(
            terminal.start(shell, "bash",
                           {"-c",
                            "\"$0\" -- bash -c 'stty -echo -icanon; : > \"$0\"; read -r x' \"$1\"\n"
                            "echo \"runner:$?\"\n"
                            "echo \"modes:$(stty -a)\"",
                            RUNNER_PATH, arg(changed)}));
        ASSERT_TRUE(waitUntil([&] {
            terminal.shown();
            return fs::exists(changed);
        })) << terminal.shown();

        if (c.end == End::Line) {
            terminal.type("a line\n");
        } else if (c.end == End::CtrlC) {
            terminal.type(std::string(1, terminal.interruptKey()));
        } else {
            const std::vector<pid_t> runner = childrenOf(pid_t(shell.processId()));
            ASSERT_EQ(runner.size(), 1u);
            ASSERT_EQ(::kill(runner[0], SIGTERM), 0);
        }
        const std::string shown = terminal.shownAtEnd(shell);
        EXPECT_NE(shown.find("runner:" + std::to_string(c.exitCode) + "\r\n"), std::string::npos)
            << shown;
        const size_t modesAt = shown.find("modes:");
        ASSERT_NE(modesAt, std::string::npos) << shown;
        std::string modes = shown.substr(modesAt + 6);
        std::ranges::replace(modes, ';', ' ');
        std::vector<std::string> flags;
        std::istringstream words(modes);
        for (std::string word; words >> word;)
            flags.push_back(word);
        for (const char* flag : {"echo", "icanon"})
            EXPECT_NE(std::ranges::find(flags, flag), flags.end()) << flag << "\n" << shown;
    }
}

// Started in the background by a job-control shell, the runner leaves the
// terminal to the shell: its command runs without it, and what is typed
// reaches the shell.
TEST(InTestNetwork, StartedInTheBackgroundTheRunnerLeavesTheTerminalToTheShell) {
    TempDir work;
    // The command tells the shell that it runs; only then does the shell
    // read the terminal, so that it reads after whatever the runner did.
    const fs::path started = work / "started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    Terminal terminal;
    QProcess shell;
    ASSERT_TRUE(terminal.start(shell, "bash",
                               {"-c",
                                "set -m\n"
                                "\"$0\" -- sh -c 'echo > \"$0\"; exec sleep 600' \"$1\" &\n"
                                "read -r x < \"$1\"; echo shell:reading\n"
                                "read -r line; echo \"shell:got:$line\"\n"
                                "kill -TERM $!; wait $!; echo \"runner:$?\"",
                                RUNNER_PATH, arg(started)}));
    ASSERT_TRUE(waitUntil([&] {
        return terminal.shown().find("shell:reading") != std::string::npos ||
               shell.state() == QProcess::NotRunning;
    })) << terminal.shown();
    EXPECT_EQ(terminal.foregroundGroup(), pid_t(shell.processId()));

    terminal.type("typed line\n");
    const std::string shown = terminal.shownAtEnd(shell);
    for (const char* line : {"shell:got:typed line\r\n", "runner:143\r\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
}

TEST(InTestNetwork, AsAnOrdinaryUserItMakesAUserNamespace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user; other tests run it as this user";
    TestContent content;
    TempDir work;
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    fs::permissions(work.path(), fs::perms::all);
    fs::permissions(content.path(), readable);
    // Copies that user can read: the checkout and its build may lie in a
    // folder that only their owner can enter, as a Debian home (0700) is.
    TempDir tools;
    fs::permissions(tools.path(), readable);
    fs::copy_file(RUNNER_PATH, tools / "in-test-network.sh");
    fs::copy_file(SERVICE_PATH, tools / "velmora-gameservice");
    fs::copy_file(SERVICE_LIBRARY, tools / SERVICE_LIBRARY_NAME);
    for (const char* name : {"in-test-network.sh", "velmora-gameservice", SERVICE_LIBRARY_NAME})
        fs::permissions(tools / name, readable);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", arg(tools.path()));
    const ToolRun run =
        runTool("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups",
                 arg(tools / "in-test-network.sh"), "--service", arg(tools / "velmora-gameservice"),
                 "--content", arg(content.path()), "--state", arg(work / "state"), "--", "sh", "-c",
                 "id -u; curl --silent --cacert \"$0\" https://api.velmora.test/releases/feed/",
                 arg(work / "state/ca.pem")},
                environment);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Root inside the user namespace, the user outside it.
    EXPECT_EQ(run.out, "0\n[{\"version\":\"v2.5.0\"}]\n");
    EXPECT_EQ(fs::status(work / "state/requests.jsonl").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
}

TEST(InTestNetwork, WithoutNamespacePermissionsItSaysWhatIsMissing) {
    TempDir tools;
    const auto unshare = tools.write("unshare",
                                     "#!/bin/sh\n"
                                     "echo 'unshare: unshare failed: Operation not permitted' >&2\n"
                                     "exit 1\n");
    fs::permissions(unshare, fs::perms::owner_all);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", arg(tools.path()) + ":" + environment.value("PATH"));
    const ToolRun run = runner({"--", "true"}, environment);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("in-test-network: cannot make a private network namespace: unshare: "
                           "unshare failed: Operation not permitted"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(::geteuid() == 0 ? "as root this needs the capability CAP_SYS_ADMIN"
                                            : "without root this needs unprivileged user "
                                              "namespaces"),
              std::string::npos)
        << run.err;
}

TEST(InTestNetwork, UsageErrorsAndAServiceThatCannotStartAreReported) {
    TestContent broken;
    broken.write("accounts.json", "{}");
    TempDir state;
    struct Case {
        QStringList arguments;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> table{
        {{}, 2, "in-test-network: no command given"},
        {{"--domain", "velmora.example", "true"},
         2,
         "--domain must be a host name ending in .test"},
        {{"--service", SERVICE_PATH, "true"}, 2, "--service needs --content"},
        {{"--content", arg(broken.path()), "true"},
         2,
         "--content and --service-arg go with --service"},
        {{"--test-environment", arg(state.path()), "true"},
         2,
         "--test-environment goes with --service"},
        {{"--update-key", std::string(64, 'a').c_str(), "true"},
         2,
         "--update-key goes with --test-environment"},
        {{"--service", SERVICE_PATH, "--content", arg(broken.path()), "--test-environment",
          arg(state.path()), "--update-key", std::string(64, 'A').c_str(), "true"},
         2,
         "--update-key takes 64 lower-case hex characters"},
        {{"--bogus", "true"}, 2, "unknown option --bogus"},
        {{"--namespace-made", "true"}, 2, "--namespace-made is the runner's own"},
        {{"--service", SERVICE_PATH, "--content", arg(broken.path()), "--", "true"},
         4,
         "the game service did not start:\nvelmora-gameservice: " + broken.path().string() +
             "/accounts.json: \"accounts\" must be a list of at least one account"},
    };
    for (const auto& [arguments, exitCode, message] : table) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = runner(arguments);
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace launcher::test
