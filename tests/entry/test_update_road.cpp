// The launcher's self-update with the real update test launcher (a build
// that checks for launcher updates on Linux as a Windows launcher would) on
// an Xvfb display, in a private network namespace with the local game
// service. The service serves the stable manifest, signed at test time by
// the deploy tool with a key that the install's test environment trusts, and
// the installer it names. A Windows installer cannot run here, so every
// install ends "failed": what the launcher does then is what these tests see.
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "tests/entry/LauncherInstall.h"
#include "tests/entry/NamespacedLauncher.h"
#include "tests/support/QtWait.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/update/UpdateFixtures.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSettings>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::test::contains;
using launcher::test::entryFor;
using launcher::test::Json;
using launcher::test::LauncherInstall;
using launcher::test::manifestWith;
using launcher::test::NamespacedLauncher;
using launcher::test::occurrences;
using launcher::test::readFile;
using launcher::test::requestsTo;
using launcher::test::serviceArguments;
using launcher::test::SigningKey;
using launcher::test::TempDir;
using launcher::test::waitUntil;
using launcher::test::writeFile;
using launcher::test::XvfbDisplay;
namespace WindowPoints = launcher::test::WindowPoints;

namespace {

const std::string MAIN_TITLE = "Velmora (TEST: velmora.test)";
const std::string UPDATE_TITLE = launcher::WINDOW_TITLE;
const std::string QUESTION_TITLE = "Launcher Update Required";
const std::string DOWNLOAD_HOST = "download.velmora.test";
const std::string CANNOT_INSTALL = "cannot install a nsis update on this platform";

// The running launcher's version with its last number one higher.
std::string nextVersion() {
    const std::string current = launcher::LAUNCHER_VERSION;
    const auto dot = current.rfind('.');
    return current.substr(0, dot + 1) + std::to_string(std::stoi(current.substr(dot + 1)) + 1);
}

std::string installerName(const std::string& version) {
    return "VelmoraLauncherSetup-" + version + ".exe";
}

// Bytes that do not compress: an installer of `size` bytes.
std::string installerBytes(std::size_t size) {
    std::mt19937 random(23);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Whether `area` of `image` holds a pixel of the launcher's light text
// (gold, or the test environment's orange) rather than its dark art.
bool showsText(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 180 && pixel.green() > 100 && pixel.blue() < 140)
                return true;
        }
    }
    return false;
}

// Whether most of `image` is the light grey of a standard message box.
bool showsMessageBox(const QImage& image) {
    qsizetype light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            light += std::min({pixel.red(), pixel.green(), pixel.blue()}) > 200;
        }
    }
    return light * 2 > qsizetype(image.width()) * image.height();
}

// In the main window: the status line, and where the launcher version's
// ready mark ends, on the label's second line past "velmora.test" (before
// the mark that line is "TEST: velmora.test" and ends well short of it).
const QRect STATUS_LINE(369, 190, 600, 23);
const QRect READY_MARK(215, 76, 35, 23);
// In the update window: the middle of its status line, and the start of
// its progress bar (the chunk is orange once the download has begun).
const QRect UPDATE_STATUS(200, 128, 120, 28);
const QRect UPDATE_PROGRESS(92, 168, 10, 8);

std::vector<std::string> pathsOf(const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<std::string> paths;
    for (const auto& request : requests)
        paths.push_back(request.first);
    return paths;
}

class UpdateRoad : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_STRNE(UPDATE_TEST_LAUNCHER, "")
            << "this build cannot make the update test launcher (a packaged build)";
        ASSERT_TRUE(fs::is_regular_file(UPDATE_TEST_LAUNCHER))
            << UPDATE_TEST_LAUNCHER << " is missing: the build's target updatetest makes it";
        launcher.emplace(fs::path(UPDATE_TEST_LAUNCHER));
        fs::copy(GAME_CONTENT, content(), fs::copy_options::recursive);
        fs::create_directories(ARTIFACT_DIR);
    }

    fs::path content() const { return folder / "content"; }

    // Publishes the stable manifest whose win64 entry offers `version` (the
    // running one at least `minVersion`), with `installer` at its URL.
    void publish(const std::string& version, const std::string& minVersion,
                 const std::string& installer) {
        const std::string name = installerName(version);
        const Json entry = entryFor(version, minVersion,
                                    "https://" + DOWNLOAD_HOST + "/launcher/" + name, installer);
        const auto signedFiles = key.sign(manifestWith("stable", entry));
        fs::create_directories(content() / "launcher");
        writeFile(content() / "launcher/stable.json", signedFiles.json);
        writeFile(content() / "launcher/stable.json.sig", signedFiles.sig);
        writeFile(content() / "launcher" / name, installer);
    }

    // Starts the test launcher with the service; the test environment
    // trusts the manifest's key.
    void start(const QStringList& runnerArguments = {}) {
        run.reset();
        run.emplace(*launcher, display,
                    serviceArguments(*launcher, content().string(), state.path()) +
                        QStringList{"--update-key", QString::fromStdString(key.publicHex())} +
                        runnerArguments);
    }

    std::string log() const { return launcher->newestRunLog(); }
    // What a failure message shows: the screen's windows, whether the
    // launcher still runs, its output and its log.
    std::string scene() { return display.describe() + run->status() + run->output() + log(); }
    bool waitForLog(const std::string& part, std::chrono::milliseconds timeout = 60s) const {
        return waitUntil([&] { return contains(log(), part); }, timeout);
    }
    std::vector<std::string> downloads() const {
        return pathsOf(requestsTo(state.path(), DOWNLOAD_HOST));
    }
    fs::path downloaded(const std::string& version) const {
        return launcher->install() / "launcher-updates" / installerName(version);
    }

    // The skip list as the launcher's settings file holds it now.
    QStringList skippedVersions() const {
        const fs::path file = launcher->install() / "test-environment-settings.ini";
        if (!fs::exists(file))
            return {};
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        return settings.value(launcher::settings_keys::UPDATE_SKIP_VERSIONS).toStringList();
    }

    // Grabs what the X server shows of `window` until `shows` holds for it
    // (a window is mapped before its paint reaches the server); the last
    // grab is kept as a test artifact.
    bool shotShowing(const std::string& window, const std::string& name,
                     const std::function<bool(const QImage&)>& shows) const {
        return waitUntil(
            [&] {
                return shows(launcher::test::grab(display, window, fs::path(ARTIFACT_DIR) / name));
            },
            20s);
    }
    bool shotShowingText(const std::string& window, const std::string& name,
                         const QRect& area) const {
        return shotShowing(window, name,
                           [&](const QImage& image) { return showsText(image, area); });
    }

    void closeLauncher(const std::string& mainWindow) {
        ASSERT_TRUE(display.click(mainWindow, WindowPoints::CLOSE_BUTTON));
        EXPECT_EQ(run->waitForExit(), 0) << run->output();
    }

    const TempDir folder;
    const SigningKey key{folder};
    const TempDir state;
    std::optional<LauncherInstall> launcher;
    XvfbDisplay display{1280, 800};
    std::optional<NamespacedLauncher> run;
};

}  // namespace

// A required update is downloaded in the update window; its install fails,
// so the launcher comes back blocked with the question box, the version on
// the skip list and no patch run. Play then checks again instead of logging
// in, and the same install fails the same way.
TEST_F(UpdateRoad, ARequiredUpdateThatCannotInstallLeavesTheLauncherBlocked) {
    const std::string next = nextVersion();
    // Throttled to a few seconds, so that the download can be watched.
    const std::string installer = installerBytes(3'000'000);
    publish(next, next, installer);
    start({"--service-arg", "--throttle=300000"});

    const auto updateWindow = display.waitForWindowTitled(UPDATE_TITLE, 60s);
    ASSERT_TRUE(updateWindow.has_value()) << run->output() << log();
    // The main window stays hidden while the update window is up.
    EXPECT_FALSE(display.waitForWindowTitled(MAIN_TITLE, 0ms).has_value());
    EXPECT_TRUE(shotShowing(*updateWindow, "update_road_downloading.png", [](const QImage& image) {
        return image.size() == QSize(520, 250) && showsText(image, UPDATE_STATUS) &&
               showsText(image, UPDATE_PROGRESS);
    }));

    const auto question = display.waitForWindowTitled(QUESTION_TITLE, 60s);
    ASSERT_TRUE(question.has_value()) << log();
    const auto mainWindow = display.waitForWindowTitled(MAIN_TITLE, 10s);
    ASSERT_TRUE(mainWindow.has_value()) << log();
    EXPECT_TRUE(shotShowing(*question, "update_road_question.png", showsMessageBox)) << scene();
    const std::string started = log();
    EXPECT_TRUE(contains(started, ":LauncherUpdater: stable manifest for win64: " + next +
                                      " (min " + next + ", rollout 100%): required"))
        << started;
    EXPECT_TRUE(contains(started, ":LauncherCore: Updating launcher " +
                                      std::string(launcher::LAUNCHER_VERSION) + " -> " + next +
                                      " (required)\n"))
        << started;
    EXPECT_TRUE(contains(
        started, ":LauncherCore: Launcher update to " + next + " failed: " + CANNOT_INSTALL + "\n"))
        << started;
    EXPECT_FALSE(contains(started, ":LauncherPatcher: Initializing...")) << started;
    EXPECT_EQ(readFile(downloaded(next)), installer);
    EXPECT_EQ(downloads(),
              (std::vector<std::string>{"/launcher/stable.json", "/launcher/stable.json.sig",
                                        "/launcher/" + installerName(next)}));
    EXPECT_TRUE(waitUntil([&] {
        return skippedVersions() == QStringList{QString::fromStdString(next)};
    })) << skippedVersions().join(", ").toStdString();

    // "No": the launcher stays blocked.
    ASSERT_TRUE(display.pressKey(*question, "Escape")) << scene();
    ASSERT_TRUE(waitUntil([&] { return !display.isVisible(*question); }));
    EXPECT_TRUE(shotShowingText(*mainWindow, "update_road_blocked.png", STATUS_LINE)) << scene();
    // The update window went a moment after the main window came back.
    EXPECT_TRUE(waitUntil([&] { return !display.isVisible(*updateWindow); }));

    // Play with a login: a new check, not a login.
    ASSERT_TRUE(display.click(*mainWindow, WindowPoints::ACCOUNT_FIELD) &&
                display.typeText(*mainWindow, "player") &&
                display.click(*mainWindow, WindowPoints::PASSWORD_FIELD) &&
                display.typeText(*mainWindow, "velmora") && display.pressKey(*mainWindow, "Return"))
        << scene();
    const auto again = display.waitForWindowTitled(QUESTION_TITLE, 60s);
    ASSERT_TRUE(again.has_value()) << log();
    const std::string retried = log();
    EXPECT_EQ(occurrences(retried, ":LauncherCore: Launcher update to " + next + " failed: "), 2u)
        << retried;
    EXPECT_TRUE(contains(retried, ":LauncherUpdater: Launcher " + next + " is already downloaded"))
        << retried;
    EXPECT_FALSE(contains(retried, ":LauncherPatcher: Initializing...")) << retried;
    const std::vector<std::string> requests = downloads();
    EXPECT_EQ(std::ranges::count(requests, "/launcher/stable.json"), 2);
    EXPECT_EQ(std::ranges::count(requests, "/launcher/" + installerName(next)), 1);
    EXPECT_EQ(std::ranges::count(pathsOf(requestsTo(state.path(), "api.velmora.test")), "/login/"),
              0);
    EXPECT_EQ(skippedVersions(), QStringList{QString::fromStdString(next)});

    ASSERT_TRUE(display.pressKey(*again, "Escape")) << scene();
    ASSERT_TRUE(waitUntil([&] { return !display.isVisible(*again); }));
    closeLauncher(*mainWindow);
}

// An optional update is downloaded in the background beside the patch run
// and marked ready; closing the launcher tries its install, which fails, so
// the version is skipped: the next start no longer offers it.
TEST_F(UpdateRoad, AnOptionalUpdateIsDownloadedMarkedAndSkippedAfterItsInstallOnCloseFails) {
    const std::string next = nextVersion();
    const std::string installer = installerBytes(200'000);
    publish(next, "1.0.0", installer);
    start();

    const auto mainWindow = display.waitForWindowTitled(MAIN_TITLE, 60s);
    ASSERT_TRUE(mainWindow.has_value()) << run->output() << log();
    ASSERT_TRUE(waitForLog(":LauncherCore: Launcher " + next +
                           " is downloaded; it installs as the launcher closes\n"))
        << log();
    const std::string started = log();
    EXPECT_TRUE(contains(started, ":LauncherUpdater: stable manifest for win64: " + next +
                                      " (min 1.0.0, rollout 100%): optional"))
        << started;
    EXPECT_TRUE(contains(started, ":LauncherCore: Downloading launcher " + next +
                                      " in the background (installs as the launcher closes)\n"))
        << started;
    EXPECT_TRUE(contains(started, ":LauncherPatcher: Initializing...")) << started;
    EXPECT_FALSE(display.waitForWindowTitled(UPDATE_TITLE, 0ms).has_value());
    EXPECT_EQ(readFile(downloaded(next)), installer);
    EXPECT_TRUE(skippedVersions().isEmpty());
    EXPECT_TRUE(shotShowingText(*mainWindow, "update_road_ready.png", READY_MARK));

    closeLauncher(*mainWindow);
    const std::string closed = log();
    EXPECT_TRUE(contains(
        closed, ":LauncherCore: Installing launcher " + next + " as the launcher closes\n"))
        << closed;
    EXPECT_TRUE(contains(closed, ":LauncherCore: Launcher " + next + " install on close: failed ("))
        << closed;
    EXPECT_TRUE(contains(closed, " s) " + CANNOT_INSTALL + "\n")) << closed;
    EXPECT_EQ(skippedVersions(), QStringList{QString::fromStdString(next)});

    EXPECT_EQ(std::ranges::count(downloads(), "/launcher/" + installerName(next)), 1);

    // The next start: the same manifest offers nothing, and nothing is
    // downloaded again.
    const std::size_t runs = launcher->runLogNames().size();
    start();
    const auto again = display.waitForWindowTitled(MAIN_TITLE, 60s);
    ASSERT_TRUE(again.has_value()) << run->output();
    ASSERT_TRUE(waitUntil([&] { return launcher->runLogNames().size() > runs; }));
    ASSERT_TRUE(waitForLog(":LauncherPatcher: Initializing...")) << log();
    const std::string restarted = log();
    EXPECT_TRUE(contains(restarted, ":LauncherUpdater: stable manifest for win64: " + next +
                                        " (min 1.0.0, rollout 100%): none"))
        << restarted;
    EXPECT_FALSE(contains(restarted, ":LauncherCore: Downloading launcher")) << restarted;
    closeLauncher(*again);
    EXPECT_FALSE(contains(log(), ":LauncherCore: Installing launcher")) << log();
    // The service's record is this start's alone.
    const std::vector<std::string> requests = downloads();
    EXPECT_EQ(std::ranges::count(requests, "/launcher/stable.json"), 1);
    EXPECT_EQ(std::ranges::count(requests, "/launcher/" + installerName(next)), 0);
}

// A manifest that offers nothing newer: the patch run starts right after
// the check, and no installer is fetched.
TEST_F(UpdateRoad, ANoneManifestStartsThePatchRun) {
    const std::string current = launcher::LAUNCHER_VERSION;
    publish(current, "1.0.0", installerBytes(1000));
    start();

    const auto mainWindow = display.waitForWindowTitled(MAIN_TITLE, 60s);
    ASSERT_TRUE(mainWindow.has_value()) << run->output() << log();
    ASSERT_TRUE(waitForLog(":LauncherPatcher: The download server needs a login")) << log();
    const std::string started = log();
    EXPECT_TRUE(contains(started, ":LauncherUpdater: stable manifest for win64: " + current +
                                      " (min 1.0.0, rollout 100%): none"))
        << started;
    EXPECT_FALSE(contains(started, ":LauncherUpdater: Update check failed")) << started;
    // The check comes first; the patch run fetches its manifest after it.
    const std::vector<std::string> requests = downloads();
    const auto check = std::ranges::find(requests, "/launcher/stable.json");
    const auto patch = std::ranges::find(requests, "/linux2/patcher.json");
    ASSERT_NE(check, requests.end());
    ASSERT_NE(patch, requests.end());
    EXPECT_LT(check, patch);
    EXPECT_EQ(std::ranges::count(requests, "/launcher/" + installerName(current)), 0);
    EXPECT_TRUE(display.isVisible(*mainWindow));
    closeLauncher(*mainWindow);
    EXPECT_TRUE(skippedVersions().isEmpty());
    EXPECT_FALSE(fs::exists(launcher->install() / "launcher-updates" / installerName(current)));
}
