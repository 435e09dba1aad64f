// The player's road with the real Linux launcher on an Xvfb display, in a
// private network namespace with the local game service: what the service's
// request record, the game folder and the launcher's log show. Every test
// runs against its own private Secret Service and home
// (tests/support/with-secret-service.sh).
#include "tests/entry/LauncherInstall.h"
#include "tests/entry/NamespacedLauncher.h"
#include "tests/support/QtWait.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::test::contains;
using launcher::test::LauncherInstall;
using launcher::test::NamespacedLauncher;
using launcher::test::readFile;
using launcher::test::serviceArguments;
using launcher::test::TempDir;
using launcher::test::waitUntil;
using launcher::test::writeFile;
using launcher::test::XvfbDisplay;

namespace {

const QPoint CLOSE_BUTTON = launcher::test::WindowPoints::CLOSE_BUTTON;
const std::string WINDOW_TITLE = "Velmora (TEST: velmora.test)";

// A copy of the demo content whose live game is open to everyone.
fs::path ungatedContent(const TempDir& folder) {
    const fs::path content = folder / "content";
    fs::copy(GAME_CONTENT, content, fs::copy_options::recursive);
    writeFile(content / "download/settings.json", R"({"gated": false, "server-version": "1.0.3"})");
    return content;
}

// The request record's (path, note) pairs for one host.
std::vector<std::pair<std::string, std::string>> requestsTo(const fs::path& state,
                                                            const std::string& host) {
    std::vector<std::pair<std::string, std::string>> found;
    std::istringstream lines(readFile(state / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        const auto request = nlohmann::json::parse(line);
        if (request.at("host") == host)
            found.emplace_back(request.at("path"), request.at("note"));
    }
    return found;
}

bool anyPath(const std::vector<std::pair<std::string, std::string>>& requests,
             const std::string& part) {
    for (const auto& request : requests) {
        if (contains(request.first, part))
            return true;
    }
    return false;
}

// One start of the launcher with the service until its first patch run is
// done, then closed with the close button; its log.
std::string startUntilUpToDate(const LauncherInstall& launcher, const fs::path& content,
                               const fs::path& state) {
    const XvfbDisplay display(1280, 800);
    NamespacedLauncher run(launcher, display, serviceArguments(launcher, content.string(), state));
    const auto window = display.waitForWindowTitled(WINDOW_TITLE, 60s);
    EXPECT_TRUE(window.has_value()) << run.output();
    if (!window)
        return {};
    EXPECT_TRUE(waitUntil(
        [&] { return contains(launcher.newestRunLog(), ":LauncherPatcher: Up to date.\n"); }, 60s))
        << launcher.newestRunLog();
    EXPECT_TRUE(display.click(*window, CLOSE_BUTTON));
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    return launcher.newestRunLog();
}

}  // namespace

// An open live game: the first start downloads it whole; at the next, an
// old file is brought up to date with the service's binary patch.
TEST(PlayerRoad, AnOpenGameIsDownloadedAtStartAndPatchedAtTheNext) {
    const LauncherInstall launcher;
    const TempDir folder;
    const fs::path content = ungatedContent(folder);
    const fs::path files = content / "download/files";
    const TempDir firstState;
    startUntilUpToDate(launcher, content, firstState.path());

    // Byte for byte what the service's folder holds, the game executable.
    const std::pair<const char*, const char*> served[] = {
        {"linux2/morva", "morva"},
        {"linux2/data/world.bin", "data/world.bin"},
        {"common/data/lore.txt", "data/lore.txt"},
    };
    for (const auto& [source, local] : served)
        EXPECT_EQ(readFile(launcher.work() / local), readFile(files / source)) << local;
    EXPECT_NE(fs::status(launcher.work() / "morva").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    const auto first = requestsTo(firstState.path(), "download.velmora.test");
    EXPECT_TRUE(anyPath(first, "/linux2/morva.bz2")) << readFile(firstState / "requests.jsonl");
    EXPECT_FALSE(anyPath(first, "/auth"));

    // The previous version of the world, which the service has a patch for.
    fs::copy_file(content / "download/previous/linux2/data/world.bin",
                  launcher.work() / "data/world.bin", fs::copy_options::overwrite_existing);
    const TempDir secondState;
    const std::string log = startUntilUpToDate(launcher, content, secondState.path());
    EXPECT_TRUE(contains(log, ":LauncherPatcher: Patch applied successfully for")) << log;
    EXPECT_EQ(readFile(launcher.work() / "data/world.bin"),
              readFile(files / "linux2/data/world.bin"));
    const auto second = requestsTo(secondState.path(), "download.velmora.test");
    EXPECT_TRUE(anyPath(second, "/common/patches/world.bin_"))
        << readFile(secondState / "requests.jsonl");
    // Nothing fetched whole: the patch brought the world up to date.
    EXPECT_FALSE(anyPath(second, ".bz2")) << readFile(secondState / "requests.jsonl");
}
