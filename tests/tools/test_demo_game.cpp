// The demo game as a real program on an Xvfb display, clicked with xdotool
// the way the end-to-end runs will: Leave ends it with 0, Crash by SIGSEGV,
// and neither its output nor its log holds the play token.

#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/demogame/DemoGameLayout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looked for in everything the game writes; the log may hold only the first 16 hex digits of its
// SHA-256.
constexpr const char* TOKEN = "play-Token-Sentinel-4e1f";

// Starts `program` in `folder` with this environment, its standard output
// and error going to out.txt and err.txt beside the folder.
pid_t startGame(const fs::path& program, const fs::path& folder,
                const QProcessEnvironment& environment) {
    // envp points into these strings, so entries must live until posix_spawn has copied them; the
    // null entry ends the array.
    std::vector<std::string> entries;
    for (const auto& entry : environment.toStringList())
        entries.push_back(entry.toStdString());
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    // The same path is argv[0] and the file spawned; posix_spawn does no PATH search.
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the chdir comes first and "../out.txt" lands in the
    // install folder beside game, where the test reads it.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "../out.txt",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "../err.txt",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0);
    return pid;
}

// The wait status once the process ended; nothing on time-out (it is then
// killed).
std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    // WNOHANG collects the process only once it has ended; polling stops at the timeout.
    if (waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout))
        return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

TEST(DemoGame, LeaveEndsWithZeroCrashBySigsegvAndTheTokenStaysUnwritten) {
    // One display for all three cases.
    XvfbDisplay display(800, 600);
    struct Case {
        std::string name;
        QPoint button;
        bool given;  // token and game server in the environment
        int signal;  // 0: a normal exit with code 0
        std::string lastLine;
    };
    const std::vector<Case> table{
        {"Leave", demogame::LEAVE_BUTTON_CENTER, true, 0, "Leave: exiting with code 0"},
        {"Crash", demogame::CRASH_BUTTON_CENTER, true, SIGSEGV, "Crash: ending by SIGSEGV"},
        {"Leave, nothing given", demogame::LEAVE_BUTTON_CENTER, false, 0,
         "Leave: exiting with code 0"},
    };
    for (const auto& test : table) {
        SCOPED_TRACE(test.name);
        TempDir install;
        const fs::path game = install / "game";
        fs::create_directories(game);
        const fs::path program = game / "morva_TEST";
        // A fresh copy in a fresh folder per case, so each run's logs and any core file land where
        // the test can count them.
        fs::copy_file(GAME_PATH, program);

        auto environment = display.environment();
        // Removed first, so values inherited from the display's environment cannot reach the
        // "nothing given" case.
        environment.remove("MORVA_PLAYCOOKIE");
        environment.remove("MORVA_GAMESERVER");
        if (test.given) {
            environment.insert("MORVA_PLAYCOOKIE", TOKEN);
            environment.insert("MORVA_GAMESERVER", "play.velmora.test:7198");
        }
        const pid_t pid = startGame(program, game, environment);
        const auto window = display.waitForWindow(pid, 20s);
        ASSERT_TRUE(window) << "no window";
        ASSERT_TRUE(display.click(*window, test.button));
        const auto status = waitForEnd(pid, 20s);
        ASSERT_TRUE(status) << "still running";
        if (test.signal) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == test.signal) << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        }

        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(game / "logs"))
            logs.push_back(entry.path());
        // Exactly one log, as the folder is new for each case.
        ASSERT_EQ(logs.size(), 1u);
        // The log name is morva-, then six digits, underscore, six digits, underscore, three
        // digits, and .log.
        EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                                     std::regex(R"(morva-\d{6}_\d{6}_\d{3}\.log)")))
            << logs[0];
        const std::string log = readFile(logs[0]);
        const std::string expected =
            test.given ? "Game server: play.velmora.test:7198\n" : "Game server: (none)\n";
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_NE(log.find(test.given ? "Play token: received, SHA-256 begins " +
                                            sha256Hex(TOKEN).substr(0, 16) + "\n"
                                      : std::string("Play token: none\n")),
                  std::string::npos)
            << log;
        // The space before it and the newline after it make the message the end of a line, not
        // part of a longer one.
        EXPECT_NE(log.find(" " + test.lastLine + "\n"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(game / "morva_TEST"));
        // Even the SIGSEGV case must leave no core file in the game folder.
        EXPECT_FALSE(fs::exists(game / "core"));

        const std::string output = install.read("out.txt") + install.read("err.txt");
        EXPECT_NE(output.find("Velmora demo game: logging to logs/morva-"), std::string::npos)
            << output;
        // Both the log and the console output are checked for the token and for the variable's
        // name.
        for (const auto& written : {log, output}) {
            EXPECT_EQ(written.find(TOKEN), std::string::npos);
            EXPECT_EQ(written.find("MORVA_PLAYCOOKIE"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace launcher::test
