// The real Linux launcher with its window on an Xvfb display, run in a
// private network namespace (scripts/in-test-network.sh), so that its
// requests stay on this machine: against the local game service, it shows
// its window, patches and closes with its close button; beside another
// launcher that holds the update lock it still opens when an installing
// launcher started it; ended early, its run leaves no process behind.
#include "launcher/globals/globals.h"
#include "launcher/update/LauncherUpdater.h"
#include "tests/entry/LauncherInstall.h"
#include "tests/entry/NamespacedLauncher.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/XvfbDisplay.h"

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::test::contains;
using launcher::test::LauncherInstall;
using launcher::test::LockHolder;
using launcher::test::NamespacedLauncher;
using launcher::test::readFile;
using launcher::test::TempDir;
using launcher::test::waitUntil;
using launcher::test::XvfbDisplay;

namespace {

const QPoint CLOSE_BUTTON = launcher::test::WindowPoints::CLOSE_BUTTON;

// The network namespace a process is in; empty once it is gone.
std::string networkOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error).string();
}

// The file name of the program that a process runs, from its first
// argument; empty once it is gone.
std::string programOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(file, first, '\0');
    return fs::path(first).filename().string();
}

// The programs that run in `network`, by process id.
std::map<pid_t, std::string> programsIn(const std::string& network) {
    std::map<pid_t, std::string> found;
    for (const pid_t pid : launcher::test::processIds()) {
        if (networkOf(pid) == network && launcher::test::processRuns(pid))
            found.emplace(pid, programOf(pid));
    }
    return found;
}

std::string listed(const std::map<pid_t, std::string>& programs) {
    std::string text;
    for (const auto& [pid, program] : programs)
        text += std::to_string(pid) + " " + program + "\n";
    return text;
}

}  // namespace

TEST(LauncherWindow, ShowsItsWindowPatchesAndClosesWithTheCloseButton) {
    const LauncherInstall launcher;
    const XvfbDisplay display(1280, 800);
    const TempDir state;
    const fs::path keyLog = state / "tls-keys.log";
    NamespacedLauncher run(launcher, display,
                           launcher::test::serviceArguments(launcher, GAME_CONTENT, state.path()),
                           {"SSLKEYLOGFILE=" + QString::fromStdString(keyLog.string())});

    const auto window = display.waitForWindowTitled("Velmora (TEST: velmora.test)", 60s);
    ASSERT_TRUE(window.has_value()) << run.output();
    // The first patch run, for the live game without a token: the gate
    // wants a login.
    EXPECT_TRUE(waitUntil(
        [&] {
            return contains(launcher.newestRunLog(),
                            ":LauncherPatcher: The download server needs a login");
        },
        30s))
        << launcher.newestRunLog();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(launcher.healthFile()); }));

    // What the X server shows: the whole frameless window with its art. The
    // window is mapped before its paint reaches the server: grab until the
    // art shows.
    fs::create_directories(ARTIFACT_DIR);
    QImage shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = launcher::test::grab(display, *window,
                                         fs::path(ARTIFACT_DIR) / "launcher_window.png");
            return launcher::test::sampledColours(shown) > 500u;
        },
        60s))
        << "the window shows no art";
    ASSERT_EQ(shown.size(), QSize(1001, 670));

    ASSERT_TRUE(display.click(*window, CLOSE_BUTTON));
    EXPECT_EQ(run.waitForExit(), 0) << run.output();

    const std::string log = launcher.newestRunLog();
    EXPECT_TRUE(contains(log, ":LauncherCore: Initializing...\n")) << log;
    EXPECT_TRUE(contains(log, ":LauncherCore: TEST ENVIRONMENT velmora.test")) << log;
    EXPECT_TRUE(contains(log, "\nNo saved logins.\n")) << log;
    EXPECT_TRUE(contains(log, ":LauncherCore: Launcher self-update not available in this build\n"))
        << log;
    const std::string requests = readFile(state / "requests.jsonl");
    EXPECT_TRUE(contains(requests, "\"download.velmora.test\"")) << requests;
    EXPECT_TRUE(contains(requests, "patcher.json")) << requests;
    const auto mark = nlohmann::json::parse(readFile(launcher.healthFile()));
    EXPECT_EQ(mark.at("version"), launcher::LAUNCHER_VERSION);
    EXPECT_EQ(mark.at("nonce"), "");
    // TLS connections were made, and their secrets went nowhere.
    EXPECT_FALSE(fs::exists(keyLog));
}

TEST(LauncherWindow, AnInstallingLaunchersChildOpensBesideTheHeldLock) {
    const LauncherInstall launcher;
    LockHolder holder;
    ASSERT_EQ(holder.start(launcher.work() / "launcher-updating.lock"), "held");
    const XvfbDisplay display(1280, 800);
    // Set, even empty: the installing launcher holds the lock meanwhile.
    NamespacedLauncher run(launcher, display, {},
                           {QString(launcher::updater::HEALTH_NONCE_ENV) + "="});

    const auto window = display.waitForWindowTitled("Velmora", 60s);
    ASSERT_TRUE(window.has_value()) << run.output();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(launcher.healthFile()); }));
    ASSERT_TRUE(display.click(*window, CLOSE_BUTTON));
    EXPECT_EQ(run.waitForExit(), 0) << run.output();

    const std::string log = launcher.newestRunLog();
    EXPECT_FALSE(contains(log, ":launcher: Another launcher is updating")) << log;
    EXPECT_TRUE(contains(log, ":LauncherCore: Initializing...\n")) << log;
    // Its patch run waited for the lock until the close stopped it.
    EXPECT_TRUE(contains(log, ":LauncherPatcher: Another launcher is updating; waiting for it.\n"))
        << log;
    EXPECT_TRUE(contains(log, ":LauncherPatcher: Cancelled.\n")) << log;
    EXPECT_EQ(nlohmann::json::parse(readFile(launcher.healthFile())).at("nonce"), "");
}

// A test that ends early leaves nothing behind: the fixture ends the runner,
// which ends the launcher with its web engine's helpers, and the service.
TEST(LauncherWindow, EndingItsRunEarlyLeavesNoProcessInItsNamespace) {
    const LauncherInstall launcher;
    const XvfbDisplay display(1280, 800);
    const TempDir state;
    const std::string outside = networkOf(::getpid());
    std::string network;
    // Held open, the namespace stays, so that no later one takes its number.
    struct Held {
        int fd = -1;
        ~Held() {
            if (fd >= 0)
                ::close(fd);
        }
    } held;
    {
        NamespacedLauncher run(
            launcher, display,
            launcher::test::serviceArguments(launcher, GAME_CONTENT, state.path()));
        const auto everyoneRuns = [&] {
            network = networkOf(pid_t(run.pid()));
            if (network.empty() || network == outside)
                return false;
            std::set<std::string> programs;
            for (const auto& [pid, program] : programsIn(network))
                programs.insert(program);
            return programs.contains("MORVALauncher") && programs.contains("QtWebEngineProcess") &&
                   programs.contains("velmora-gameservice");
        };
        ASSERT_TRUE(waitUntil(everyoneRuns, 60s)) << listed(programsIn(network)) << run.output();
        held.fd = ::open(("/proc/" + std::to_string(run.pid()) + "/ns/net").c_str(),
                         O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held.fd, 0);
        ASSERT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(held.fd)), network);
    }
    EXPECT_TRUE(waitUntil([&] { return programsIn(network).empty(); }))
        << listed(programsIn(network));
    for (const auto& [pid, program] : programsIn(network))
        ::kill(pid, SIGKILL);
}
