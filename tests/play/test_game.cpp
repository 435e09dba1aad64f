// The game: its file by system and distribution, what it is given, and
// real child processes started and watched as the launcher does it.
#include "launcher/platform/Spawn.h"
#include "launcher/play/GameMonitorThread.h"
#include "launcher/play/GameStart.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using Strings = std::vector<std::string>;

// Every RealGame test's TearDown fails if this token shows up anywhere in the recorded log.
const std::string TOKEN = "token-SENTINEL-9d1e";

// Each row gives a platform, a distribution and the manifest's exec, and the name gameExecutable
// must return. Windows and Linux ignore exec in these rows. Mac uses exec only when it is a bare
// name with no slash and no leading dot. An empty distribution gives the Mac (BETA) name, and dev
// gives QA on Mac and Linux.
TEST(GameNames, ByPlatformAndDistribution) {
    struct Case {
        Platform platform;
        const char* distribution;
        const char* exec;
        const char* name;
    };
    const std::vector<Case> cases = {
        {Platform::Windows, "", "", "morva.exe"},
        {Platform::Windows, "dev", "", "morva_dev.exe"},
        {Platform::Windows, "test", "", "morva_test.exe"},
        {Platform::Windows, "beta", "Velmora", "morva_beta.exe"},
        {Platform::Mac, "", "", "Velmora (BETA)"},
        {Platform::Mac, "dev", "", "Velmora (QA)"},
        {Platform::Mac, "test", "", "Velmora (TEST)"},
        {Platform::Mac, "beta", "", "Velmora (BETA)"},
        {Platform::Mac, "", "Velmora", "Velmora"},
        {Platform::Mac, "test", "Velmora Test", "Velmora Test"},
        {Platform::Mac, "", "sub/game", "Velmora (BETA)"},
        {Platform::Mac, "test", "../game", "Velmora (TEST)"},
        {Platform::Mac, "", ".game", "Velmora (BETA)"},
        {Platform::Mac, "", "/Applications/x", "Velmora (BETA)"},
        {Platform::Linux, "", "", "./morva"},
        {Platform::Linux, "dev", "", "./morva_QA"},
        {Platform::Linux, "test", "", "./morva_TEST"},
        {Platform::Linux, "beta-2", "Velmora", "./morva_BETA-2"},
    };
    // The failure message names the case by platform number, distribution and exec, because
    // EXPECT_EQ alone shows only the two names.
    for (const auto& c : cases)
        EXPECT_EQ(gameExecutable(c.platform, c.distribution, c.exec), c.name)
            << static_cast<int>(c.platform) << " " << c.distribution << " " << c.exec;
}

// Returns, in order, the environment entries that begin with prefix. This picks out one variable,
// such as MORVA_DEV=, from a plan.
Strings entriesStartingWith(const Strings& environment, const std::string& prefix) {
    Strings found;
    std::copy_if(environment.begin(), environment.end(), std::back_inserter(found),
                 [&](const std::string& entry) { return entry.starts_with(prefix); });
    return found;
}

// On Windows the plan is only the absolute path, with no working directory and nothing made
// executable, and the exec argument "ignored" has no effect. Variables whose names match without
// case, like morva_playcookie and MORVA_GameServer, are overwritten where they stood, under
// upper-case names. The =C: entry passes through unchanged.
TEST(GameStartPlan, Windows) {
    const Strings base = {"=C:=C:\\Games", "Path=C:\\Windows", "morva_playcookie=stale",
                          "MORVA_GameServer=stale"};
    const GameStart start = gameStart(Platform::Windows, "C:\\Games\\Velmora", "test", "ignored",
                                      {TOKEN, "gs:7"}, base);
    EXPECT_EQ(start.arguments, Strings{"C:\\Games\\Velmora\\morva_test.exe"});
    EXPECT_FALSE(start.workingDirectory);
    EXPECT_TRUE(start.makeExecutable.empty());
    // Names compare without case on Windows: replaced where they stood.
    EXPECT_EQ(start.environment, (Strings{"=C:=C:\\Games", "Path=C:\\Windows",
                                          "MORVA_PLAYCOOKIE=" + TOKEN, "MORVA_GAMESERVER=gs:7"}));
    EXPECT_EQ(gameStart(Platform::Windows, "C:\\", "", "", {}, {}).arguments,
              Strings{"C:\\morva.exe"});
    // A folder written with forward slashes gets no second separator.
    EXPECT_EQ(gameStart(Platform::Windows, "C:/Games/Velmora/", "", "", {}, {}).arguments,
              Strings{"C:/Games/Velmora/morva.exe"});
}

// The Mac plan runs the bundle binary by absolute path from the game folder and lists the binary
// and the Cg framework to be made executable. It replaces the stale cookie in place and appends
// MORVA_GAMESERVER with an empty value for the empty server. It also adds two DYLD paths that are
// relative to that working directory.
TEST(GameStartPlan, Mac) {
    const Strings base = {"HOME=/Users/p", "MORVA_PLAYCOOKIE=stale"};
    const GameStart live =
        gameStart(Platform::Mac, "/Users/p/Velmora/Game", "", "", {TOKEN, ""}, base);
    EXPECT_EQ(live.arguments, Strings{"/Users/p/Velmora/Game/Velmora (BETA)"});
    EXPECT_EQ(live.workingDirectory, "/Users/p/Velmora/Game");
    EXPECT_EQ(live.makeExecutable, (Strings{"/Users/p/Velmora/Game/Velmora (BETA)",
                                            "/Users/p/Velmora/Game/Frameworks/Cg.framework/Cg"}));
    EXPECT_EQ(live.environment, (Strings{"HOME=/Users/p", "MORVA_PLAYCOOKIE=" + TOKEN,
                                         "MORVA_GAMESERVER=", "DYLD_LIBRARY_PATH=libs/",
                                         "DYLD_FRAMEWORK_PATH=Frameworks/"}));
    // With distribution dev, the exec Velmora names the file, and MORVA_DEV=YES appears exactly
    // once.
    const GameStart dev = gameStart(Platform::Mac, "/G", "dev", "Velmora", {}, {});
    EXPECT_EQ(dev.arguments, Strings{"/G/Velmora"});
    EXPECT_EQ(entriesStartingWith(dev.environment, "MORVA_DEV="), Strings{"MORVA_DEV=YES"});
}

// On Linux the game runs as the relative name ./morva_TEST with no working directory set, which is
// why RealGame makes the game folder the current directory. Unlike Windows, names compare with
// case here: the lower-case morva_playcookie stays, and the upper-case variables are appended
// after it.
TEST(GameStartPlan, OtherSystems) {
    const Strings base = {"morva_playcookie=other", "PATH=/usr/bin"};
    const GameStart start =
        gameStart(Platform::Linux, "/games/velmora", "test", "", {TOKEN, "gs"}, base);
    EXPECT_EQ(start.arguments, Strings{"./morva_TEST"});
    EXPECT_FALSE(start.workingDirectory);
    EXPECT_EQ(start.environment, (Strings{"morva_playcookie=other", "PATH=/usr/bin",
                                          "MORVA_PLAYCOOKIE=" + TOKEN, "MORVA_GAMESERVER=gs"}));
}

// Whether the thread of this process named `name` waits in a sleep: the
// system call it is blocked in, as the kernel tells.
bool threadAsleep(const std::string& name) {
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds the
    // thread's name. The kernel keeps at most 15 characters there, so a longer name would never
    // match.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name)
            continue;
        // The first field of the syscall file is the number of the system call the thread is
        // blocked in. Either of the two sleep calls counts as asleep.
        long call = -1;
        std::ifstream(task.path() / "syscall") >> call;
        return call == SYS_clock_nanosleep || call == SYS_nanosleep;
    }
    // No thread has that name yet, for example before the watch has started. The result is then
    // not asleep, so waitUntil keeps polling.
    return false;
}

// A game folder with a shell-script game.
class RealGame : public ::testing::Test {
protected:
    // Runs after every RealGame test body and fails it if the token reached the log.
    void TearDown() override { EXPECT_EQ(log.text().find(TOKEN), std::string::npos) << log.text(); }

    // Writes a /bin/sh script into the game folder and then sets its mode exactly, owner_all by
    // default. Tests pass a mode without execute bits to get a file that cannot be started.
    fs::path writeGame(const std::string& name, const std::string& body,
                       fs::perms mode = fs::perms::owner_all) {
        const auto path = game.write(name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, mode);
        return path;
    }
    // Records the start error's message as a test failure and returns null. Callers therefore
    // ASSERT_TRUE the result before using it.
    std::shared_ptr<GameProcess> start(const GameStart& plan) {
        auto started = startGame(plan);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        return started ? started.value() : nullptr;
    }
    // Watches the game to its end; the codes reported.
    std::vector<qint64> watch(const std::shared_ptr<GameProcess>& process,
                              std::chrono::milliseconds period = 100ms) {
        // The monitor is local, so this returns only after the watch has ended. If the signal
        // comes from the monitor's own thread, context, living in this thread, makes the lambda
        // run here while waitUntil processes events.
        GameMonitorThread monitor(process, period);
        std::vector<qint64> codes;
        QObject context;
        QObject::connect(&monitor, &GameMonitorThread::EXIT_SIGNAL, &context,
                         [&](const QVariant& code) { codes.push_back(code.toLongLong()); });
        monitor.start();
        // Waits for both conditions: the thread can be finished before a queued code is delivered,
        // and a code alone does not show the thread has stopped.
        EXPECT_TRUE(test::waitUntil([&] { return monitor.isFinished() && !codes.empty(); }));
        return codes;
    }

    // A fresh temporary game folder for each test.
    TempDir game;
    // Declared after game so it is built from game's path, and restored before the folder goes
    // away. The Linux plan's ./ name needs this current directory.
    test::ScopedWorkingDir cwd{game.path()};
    // Captures the log text that TearDown searches for the token.
    test::LogRecorder log;
};

// The script writes $0, the argument count, both game variables and KEPT into seen. This shows the
// game gets no arguments, plus the inherited environment with the token and server added.
TEST_F(RealGame, GetsTheTokenOnlyInItsEnvironmentAndOnlyItsPath) {
    writeGame("morva_TEST",
              "printf '%s|%s|%s|%s|%s' \"$0\" \"$#\" \"$MORVA_PLAYCOOKIE\" \"$MORVA_GAMESERVER\" "
              "\"$KEPT\" > seen");
    // Set before currentEnvironment() is read, so it stands for any variable the game inherits
    // from the launcher.
    const test::ScopedEnv kept("KEPT", "from the launcher");
    const auto process = start(gameStart(Platform::Linux, game.str(), "test", "", {TOKEN, "gs:7"},
                                         platform::currentEnvironment()));
    ASSERT_TRUE(process);
    EXPECT_EQ(watch(process), std::vector<qint64>{0});
    // $0 is ./morva_TEST, the relative name from the plan, and $# is 0.
    EXPECT_EQ(game.read("seen"), "./morva_TEST|0|" + TOKEN + "|gs:7|from the launcher");
    // Not in the launcher's own environment, so the patch tool that runs
    // next does not inherit it.
    EXPECT_EQ(std::getenv("MORVA_PLAYCOOKIE"), nullptr);
    // ${MORVA_PLAYCOOKIE-unset} gives unset only when the variable is absent. An inherited but
    // empty cookie would still fail the check.
    const auto tool = writeGame("patcher", "printf '%s' \"${MORVA_PLAYCOOKIE-unset}\" > tool-seen");
    ASSERT_EQ(platform::runProcess({tool.string()}).value(), 0);
    EXPECT_EQ(game.read("tool-seen"), "unset");
}

// A normal exit gives its status, and a death by signal gives the negated signal number. For
// example, kill -SEGV gives -SIGSEGV, which is -11 on Linux.
TEST_F(RealGame, ExitCodesAsTheCoreGetsThem) {
    const std::vector<std::pair<std::string, qint64>> cases = {{"exit 0", 0},
                                                               {"exit 1", 1},
                                                               {"exit 3", 3},
                                                               {"kill -SEGV $$", -SIGSEGV},
                                                               {"kill -KILL $$", -SIGKILL}};
    for (const auto& [body, code] : cases) {
        // Each round rewrites the same morva file; the previous game has already been reaped by
        // then.
        writeGame("morva", body);
        const auto process = start(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
        ASSERT_TRUE(process);
        EXPECT_EQ(watch(process), std::vector<qint64>{code}) << body;
        // The core's own poll sees the same code, and the ended process was
        // collected: no zombie is left.
        EXPECT_EQ(process->poll(), code);
        EXPECT_FALSE(process->isRunning());
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(process->pid()))) << body;
    }
}

// The script exits with 7 only once go exists. Then the monitor's 10 ms polls and this thread's
// isRunning calls race to reap it.
TEST_F(RealGame, ThePollsOfTwoThreadsSeeOneExit) {
    writeGame("morva", "while [ ! -e go ]; do sleep 0.02; done; exit 7");
    const auto process = start(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
    ASSERT_TRUE(process);
    std::vector<qint64> seen;
    GameMonitorThread monitor(process, 10ms);
    QObject context;
    QObject::connect(&monitor, &GameMonitorThread::EXIT_SIGNAL, &context,
                     [&](const QVariant& code) { seen.push_back(code.toLongLong()); });
    monitor.start();
    // Checked before go is written, so the game cannot have exited yet.
    EXPECT_TRUE(process->isRunning());
    game.write("go", "");
    // Whichever poll collects the process first, both report its code.
    ASSERT_TRUE(test::waitUntil([&] { return !process->isRunning(); }));
    // After the process is gone, poll still reports its code, 7.
    EXPECT_EQ(process->poll(), 7);
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty() && monitor.isFinished(); }));
    // Exactly one signal carrying 7, whichever thread reaped the process.
    EXPECT_EQ(seen, std::vector<qint64>{7});
}

// A game that can no longer be asked about (here reaped behind the
// object's back) counts as ended, or the launcher would stay hidden.
TEST_F(RealGame, AGameThatCannotBeAskedCountsAsEndedWithItsError) {
    writeGame("morva", "exit 5");
    const auto process = start(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
    ASSERT_TRUE(process);
    int status = 0;
    // Reaps the child directly, so the GameProcess's own later wait finds no such child.
    ASSERT_EQ(::waitpid(static_cast<pid_t>(process->pid()), &status, 0), process->pid());
    EXPECT_FALSE(process->isRunning());
    // The status was lost, so poll gives 0 and the error holds ECHILD, the errno for waiting on a
    // pid that is not a child.
    EXPECT_EQ(process->poll(), 0);
    ASSERT_TRUE(process->error());
    EXPECT_EQ(process->error()->code, ECHILD);
}

// Interrupting the monitor while the game runs ends the watch with no exit signal and leaves the
// game alive.
TEST_F(RealGame, StoppingTheWatchLeavesTheGameRunning) {
    writeGame("morva", "while [ ! -e go ]; do sleep 0.02; done");
    const auto process = start(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
    ASSERT_TRUE(process);
    std::vector<qint64> seen;
    {
        GameMonitorThread monitor(process);
        QObject context;
        QObject::connect(&monitor, &GameMonitorThread::EXIT_SIGNAL, &context,
                         [&](const QVariant& code) { seen.push_back(code.toLongLong()); });
        monitor.start();
        monitor.requestInterruption();
        ASSERT_TRUE(monitor.wait(60000));
        // Delivers any queued signal before seen is checked, so a stray exit signal from the
        // monitor thread would be caught.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(seen.empty());
    // kill with signal 0 sends nothing and only tests that the pid exists and can be signalled.
    EXPECT_EQ(::kill(static_cast<pid_t>(process->pid()), 0), 0);
    EXPECT_TRUE(process->isRunning());
    // Lets the game exit so it does not outlive the test.
    game.write("go", "");
    EXPECT_TRUE(test::waitUntil([&] { return !process->isRunning(); }));
}

// A stop asked for while the watch waits for its next poll ends it then,
// not a period later: with an hour between polls, a watch that slept on
// would still be there when the launcher wants it gone.
TEST_F(RealGame, AStopDuringTheWaitBetweenPollsEndsTheWatchAtOnce) {
    writeGame("morva", "while [ ! -e go ]; do sleep 0.02; done");
    const auto process = start(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
    ASSERT_TRUE(process);
    {
        // With an hour between polls, wait() can return within its 60 s limit only if the sleep
        // wakes on interruption.
        GameMonitorThread monitor(process, std::chrono::hours(1));
        // Names the thread so that threadAsleep can find it in /proc. The name has 14 characters,
        // inside the kernel's 15-character limit.
        monitor.setObjectName(QStringLiteral("gamewatch-test"));
        monitor.start();
        // Interrupts only once the thread is blocked in its sleep, so the test covers the wait
        // between polls rather than a stop before the first poll.
        ASSERT_TRUE(test::waitUntil([] { return threadAsleep("gamewatch-test"); }));
        monitor.requestInterruption();
        EXPECT_TRUE(monitor.wait(60000));
    }
    EXPECT_TRUE(process->isRunning());
    game.write("go", "");
    EXPECT_TRUE(test::waitUntil([&] { return !process->isRunning(); }));
}

// The watcher here is a separate process, started with the pid file that game_watch_child takes as
// its argument. It starts this script, records its pid, stops its watch and exits with 0, and the
// game must still be alive after it has gone.
TEST_F(RealGame, TheGameOutlivesTheLauncher) {
    // The note is whole once it has its name: the test reads it at once.
    writeGame("morva",
              "while [ ! -e go ]; do sleep 0.02; done; echo still here > after.part; "
              "mv after.part after");
    const auto pidFile = game / "pid";
    // game_watch_child plans the game in the folder "." under the Linux name ./morva, so it relies
    // on running in the game folder.
    const auto code = platform::runProcess({GAME_WATCH_CHILD, pidFile.string()});
    ASSERT_TRUE(code);
    ASSERT_EQ(code.value(), 0);
    // The child wrote the pid followed by a newline; stoi stops at the newline.
    const pid_t pid = std::stoi(game.read("pid"));
    EXPECT_EQ(::kill(pid, 0), 0) << "the game ended with the launcher";
    game.write("go", "");
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(game / "after"); }));
    EXPECT_EQ(game.read("after"), "still here\n");
}

// A start failure carries the system's text for its errno. No morva_TEST exists here, so the first
// start fails with ENOENT.
TEST_F(RealGame, StartFailuresCarryTheSystemsDescription) {
    const auto missing = startGame(gameStart(Platform::Linux, game.str(), "test", "", {TOKEN, ""},
                                             platform::currentEnvironment()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");

    // Read and write bits only: the file is present but not executable, which gives EACCES.
    writeGame("morva", "exit 0", fs::perms::owner_read | fs::perms::owner_write);
    const auto plain = startGame(gameStart(Platform::Linux, game.str(), "", "", {}, {}));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "Permission denied");
    // The messages come from the system and must not contain the token passed in the plan.
    for (const auto& text : {missing.error().message, plain.error().message})
        EXPECT_EQ(text.find(TOKEN), std::string::npos);
}

TEST_F(RealGame, TheMacStartMakesItsFilesRunnableAndRunsInTheGameFolder) {
    // The macOS plan run here: the game file comes without its mode bits.
    writeGame("Velmora", "pwd > seen; printf '%s' \"$DYLD_LIBRARY_PATH\" >> seen",
              fs::perms::owner_read | fs::perms::owner_write);
    // Moves the current directory away from the game folder, so the script's pwd can only show the
    // plan's working directory.
    test::ScopedWorkingDir elsewhere(fs::temp_directory_path());
    const auto process =
        start(gameStart(Platform::Mac, game.str(), "", "Velmora", {TOKEN, ""}, {}));
    ASSERT_TRUE(process);
    EXPECT_EQ(watch(process), std::vector<qint64>{0});
    // pwd prints the game folder, then the script appends the plan's relative DYLD_LIBRARY_PATH.
    EXPECT_EQ(game.read("seen"), game.str() + "\nlibs/");
    // The start turned the file's 0600 mode, as written, into 0755.
    EXPECT_EQ(fs::status(game / "Velmora").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace
}  // namespace launcher
