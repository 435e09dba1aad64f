// The player's road with the real Linux launcher on an Xvfb display, in a
// private network namespace with the local game service: what the service's
// request record, the game folder and the launcher's log show. Every test
// runs against its own private Secret Service and home
// (tests/support/with-secret-service.sh).
#include "launcher/logins/CredentialBackend.h"
#include "tests/entry/LauncherInstall.h"
#include "tests/entry/NamespacedLauncher.h"
#include "tests/entry/SecretScan.h"
#include "tests/support/QtWait.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/demogame/DemoGameLayout.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::test::CommandLineSampler;
using launcher::test::contains;
using launcher::test::LauncherInstall;
using launcher::test::NamespacedLauncher;
using launcher::test::occurrences;
using launcher::test::processRunning;
using launcher::test::readFile;
using launcher::test::requestsTo;
using launcher::test::SecretScan;
using launcher::test::serviceArguments;
using launcher::test::TempDir;
using launcher::test::waitUntil;
using launcher::test::writeFile;
using launcher::test::XvfbDisplay;
namespace WindowPoints = launcher::test::WindowPoints;
using testing::IsEmpty;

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

namespace {

// Where the main window shows its status line, in window pixels.
const QRect STATUS_LINE{440, 188, 460, 24};

// The pixels of `area` that are in the picture and whose colour `counts`.
int pixelsWhere(const QImage& picture, const QRect& area,
                const std::function<bool(const QColor&)>& counts) {
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found += picture.valid(x, y) && counts(picture.pixelColor(x, y));
    return found;
}

// The pixels of `area` light enough to be the status line's text (the sky
// behind it is dark).
int lightPixels(const QImage& picture, const QRect& area) {
    return pixelsWhere(picture, area, [](const QColor& c) { return qGray(c.rgb()) > 160; });
}

// The pixels of `area` in the colour of the launcher's texts (a warm gold;
// the stars of the sky behind are white).
int textPixels(const QImage& picture, const QRect& area) {
    return pixelsWhere(picture, area,
                       [](const QColor& c) { return c.red() > 140 && c.red() - c.blue() > 45; });
}

// The Secret Service's name for the saved logins of the test domain.
const std::string KEYRING_SERVICE = "Velmora (TEST velmora.test)";

// Scans this process's home and the four XDG folders too, then gives what
// was found, leaving out the one place a saved password belongs: the Secret
// Service's own store (the private keyring of these tests has no password,
// so it keeps its items readable).
std::vector<std::string> findsOutsideTheKeyring(SecretScan& scan) {
    scan.scanFolder(qgetenv("HOME").toStdString());
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        scan.scanFolder(qgetenv(variable).toStdString());
    const std::string keyrings = qgetenv("XDG_DATA_HOME").toStdString() + "/keyrings/";
    std::vector<std::string> finds = scan.finds();
    std::erase_if(finds, [&](const std::string& find) {
        return find.rfind("password in " + keyrings, 0) == 0;
    });
    return finds;
}

// What `folder` holds.
std::set<fs::path> folderEntries(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.insert(entry.path());
    return entries;
}

// A player at the launcher: the launcher in the namespace with the service
// on `content`, on a display of its own. Support logs go to the Desktop of
// this process's home (a private one, tests/support/with-secret-service.sh);
// a stand-in for the file manager records what it was asked to show.
class Player {
public:
    // `prepare` gets the game folder before the launcher starts; `install`
    // is a fresh one unless a later start of the same launcher is wanted.
    explicit Player(
        const fs::path& content, const QStringList& runnerArguments = {},
        const std::function<void(const fs::path&)>& prepare = {},
        std::shared_ptr<const LauncherInstall> install = std::make_shared<const LauncherInstall>(),
        XvfbDisplay::Desktop desktop = XvfbDisplay::Desktop::Bare)
        : m_install(std::move(install)),
          launcher(*m_install),
          display(1280, 800, desktop),
          run(launcher, display,
              serviceArguments(launcher, content.string(), state.path()) + runnerArguments,
              prepared(prepare)) {
        window = display.waitForWindowTitled(WINDOW_TITLE, 60s).value_or(std::string());
    }

    // Types the login and presses Enter in the password field.
    bool logIn(const std::string& username, const std::string& password) {
        return display.click(window, WindowPoints::ACCOUNT_FIELD) &&
               display.pressKey(window, "ctrl+a") && display.typeText(window, username) &&
               display.click(window, WindowPoints::PASSWORD_FIELD) &&
               display.pressKey(window, "ctrl+a") && display.typeText(window, password) &&
               display.pressKey(window, "Return");
    }

    std::string record() const {
        return fs::exists(state / "requests.jsonl") ? readFile(state / "requests.jsonl")
                                                    : std::string();
    }
    // Logs in until the service's record holds `note` once more.
    bool logInUntilRecorded(const std::string& username, const std::string& password,
                            const std::string& note) {
        return pressUntilRecorded([&] { return logIn(username, password); }, note);
    }
    // Clicks Play, with the form as the launcher filled it in, until the
    // service's record holds `note` once more.
    bool playUntilRecorded(const std::string& note) {
        return pressUntilRecorded([&] { return display.click(window, WindowPoints::PLAY_BUTTON); },
                                  note);
    }
    // Waits until the service's record holds `part`.
    bool waitForRecord(const std::string& part, std::chrono::milliseconds timeout = 60s) const {
        return waitUntil([&] { return contains(record(), part); }, timeout);
    }
    bool waitForLog(const std::string& part, std::chrono::milliseconds timeout = 60s) const {
        return waitUntil([&] { return contains(launcher.newestRunLog(), part); }, timeout);
    }
    bool waitForLauncherShown(bool shown, std::chrono::milliseconds timeout = 30s) const {
        return waitUntil([&] { return display.isVisible(window) == shown; }, timeout);
    }
    // What the file-manager stand-in was asked to open, one per line.
    std::string revealed() const {
        return fs::exists(tools / "revealed") ? readFile(tools / "revealed") : std::string();
    }
    fs::path desktop() const { return fs::path(qgetenv("HOME").toStdString()) / "Desktop"; }

    // Presses the crash box's "Save Support Log", its first button, which
    // has the keyboard focus when the box opens.
    bool saveSupportLog(const std::string& box) const { return display.pressKey(box, "space"); }

    // The game that the launcher started (live or test build); 0 when none runs.
    pid_t gamePid() const {
        const pid_t live = processRunning("./morva", launcher.work());
        return live ? live : processRunning("./morva_TEST", launcher.work());
    }

    // Once the live game shows, leaves it and closes the launcher.
    void leaveTheGameAndQuit() {
        const auto game = display.waitForWindowTitled("Velmora", 60s);
        ASSERT_TRUE(game.has_value()) << launcher.newestRunLog();
        ASSERT_TRUE(display.click(*game, launcher::demogame::LEAVE_BUTTON_CENTER));
        ASSERT_TRUE(waitForLauncherShown(true));
        ASSERT_TRUE(display.click(window, CLOSE_BUTTON));
        EXPECT_EQ(run.waitForExit(), 0) << run.output();
    }

    // Keeps what the X server shows of `target` as a test artifact.
    QImage shot(const std::string& target, const std::string& name) const {
        return launcher::test::grab(display, target, fs::path(ARTIFACT_DIR) / name);
    }

private:
    const std::shared_ptr<const LauncherInstall> m_install;

public:
    const LauncherInstall& launcher;
    const TempDir state;
    const TempDir tools;
    XvfbDisplay display;
    NamespacedLauncher run;
    std::string window;

private:
    // A press while the previous login is still being handled is ignored by
    // the launcher: presses until the service's record holds `note` once more.
    bool pressUntilRecorded(const std::function<bool()>& press, const std::string& note) {
        const std::size_t before = occurrences(record(), note);
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!press())
                return false;
            if (waitUntil([&] { return occurrences(record(), note) > before; }, 10s))
                return true;
        }
        return false;
    }

    // Puts the home's Desktop and the file-manager stand-in in place; the
    // launcher's environment.
    QStringList prepared(const std::function<void(const fs::path&)>& prepare) const {
        if (prepare)
            prepare(launcher.work());
        fs::create_directories(desktop());
        writeFile(tools / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (tools / "revealed").string() + "'\n");
        fs::permissions(tools / "xdg-open", fs::perms::owner_all);
        fs::create_directories(ARTIFACT_DIR);
        return {"PATH=" + QString::fromStdString(tools.str()) + ":" + qgetenv("PATH")};
    }
};

// The release-notes popup, a window of the launcher without a title.
const QSize RELEASE_NOTES_SIZE{500, 580};
// Inside the popup's frame: its web view, in popup pixels.
const QRect RELEASE_NOTES_VIEW{30, 30, 450, 525};
// The text colour of the demo service's release notes.
const QColor RELEASE_NOTES_TEXT(0xe2, 0xdc, 0xcd);

bool holdsColour(const QImage& picture, const QRect& area, const QColor& colour) {
    return pixelsWhere(picture, area, [&](const QColor& c) { return c == colour; }) > 0;
}

// Waits until the release-notes popup shows the service's page on screen:
// the page's text colour inside the frame, not only the frame's own fill.
// On a busy machine the web engine's helper processes take long to start
// and draw; only a fault takes two minutes.
// Keeps the picture as `name`; the popup's window, or nothing.
std::optional<std::string> releaseNotesShown(const Player& player, const std::string& name) {
    const auto popup = player.display.waitForWindowSized(
        processRunning(player.launcher.program().string()), RELEASE_NOTES_SIZE, 60s);
    EXPECT_TRUE(popup.has_value()) << player.launcher.newestRunLog();
    if (!popup)
        return std::nullopt;
    QImage shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = player.shot(*popup, name);
            return shown.size() == RELEASE_NOTES_SIZE &&
                   holdsColour(shown, RELEASE_NOTES_VIEW, RELEASE_NOTES_TEXT);
        },
        120s))
        << "the popup shows no page";
    return popup;
}

}  // namespace

// Refused logins: the service's answer arrives, the launcher stays as it
// was, and no download is asked for.
TEST(PlayerRoad, RefusedLoginsStartNothing) {
    Player player(GAME_CONTENT);
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: The download server needs a login"));
    const struct {
        const char* username;
        const char* password;
        const char* note;
    } refusals[] = {
        {"held", "velmora", "login 'held': status 4"},
        {"player", "not-the-password", "login 'player': wrong password"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_TRUE(player.logInUntilRecorded(refusal.username, refusal.password, refusal.note))
            << player.record();
    }
    player.shot(player.window, "player_road_refused.png");
    EXPECT_FALSE(contains(player.record(), "/auth")) << player.record();
    EXPECT_TRUE(player.display.isVisible(player.window));
    EXPECT_EQ(player.gamePid(), 0);
    ASSERT_TRUE(player.display.click(player.window, CLOSE_BUTTON));
    EXPECT_EQ(player.run.waitForExit(), 0) << player.run.output();
}

// Log in, patch through the download gate with its progress, play: the
// window hides while the game runs and comes back when the player leaves.
// On a desktop with a window manager, as a player's is.
TEST(PlayerRoad, LogInPatchPlayAndLeave) {
    Player player(GAME_CONTENT, {"--service-arg", "--throttle=400000"}, {},
                  std::make_shared<const LauncherInstall>(),
                  XvfbDisplay::Desktop::WithWindowManager);
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    // Dragged by the player first: a window that the window manager placed
    // anew after the game would not come back there.
    ASSERT_TRUE(player.display.moveWindow(player.window, QPoint(203, 91)));
    ASSERT_TRUE(waitUntil([&] {
        const auto now = player.display.geometry(player.window);
        return now && now->topLeft() == QPoint(203, 91);
    }));
    const std::optional<QRect> placed = player.display.geometry(player.window);
    ASSERT_TRUE(placed.has_value());
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: The download server needs a login"));
    ASSERT_TRUE(player.logInUntilRecorded("player", "velmora", "login 'player': success"))
        << player.record();
    EXPECT_TRUE(player.waitForRecord("gate: passed for 'player'")) << player.record();
    // The throttled download runs for seconds: the progress bar is on show.
    ASSERT_TRUE(player.waitForRecord("/linux2/data/world.bin.bz2")) << player.record();
    player.shot(player.window, "player_road_patching.png");
    // The first patch run opens the release notes.
    const auto notes = releaseNotesShown(player, "player_road_release_notes.png");
    ASSERT_TRUE(notes.has_value());

    const auto game = player.display.waitForWindowTitled("Velmora", 60s);
    ASSERT_TRUE(game.has_value()) << player.launcher.newestRunLog();
    EXPECT_TRUE(player.waitForLauncherShown(false)) << "the launcher window stays in sight";
    EXPECT_TRUE(waitUntil([&] { return !player.display.isVisible(*notes); }, 30s))
        << "the release notes stay on the desktop";
    player.shot(*game, "player_road_game.png");
    const pid_t pid = player.gamePid();
    ASSERT_NE(pid, 0);
    // The game got the token of this login (the demo game records its digest).
    std::string gameLog;
    for (const auto& entry : fs::directory_iterator(player.launcher.work() / "logs"))
        if (entry.path().filename().string().rfind("morva-", 0) == 0)
            gameLog = readFile(entry.path());
    EXPECT_TRUE(contains(gameLog, "Play token: received")) << gameLog;
    EXPECT_TRUE(contains(gameLog, "play.velmora.test:7198")) << gameLog;

    ASSERT_TRUE(player.display.click(*game, launcher::demogame::LEAVE_BUTTON_CENTER));
    EXPECT_TRUE(player.waitForLauncherShown(true));
    // The release notes come back with the window, page and all.
    EXPECT_EQ(releaseNotesShown(player, "player_road_release_notes_back.png"), notes);
    EXPECT_TRUE(player.waitForLog(":LauncherCore: Game exited with code 0\n"))
        << player.launcher.newestRunLog();
    EXPECT_TRUE(waitUntil([&] { return player.gamePid() == 0; }));
    player.shot(player.window, "player_road_back.png");
    // Back where it was before the game.
    EXPECT_EQ(player.display.geometry(player.window), placed);
    EXPECT_FALSE(player.display.waitForWindowTitled("The game closed unexpectedly", 1s));

    ASSERT_TRUE(player.display.click(player.window, CLOSE_BUTTON));
    EXPECT_EQ(player.run.waitForExit(), 0) << player.run.output();
}

// The test build crashes: the launcher comes back with the crash box, whose
// Save Support Log puts the support log on the Desktop and shows it.
TEST(PlayerRoad, ACrashOffersTheSupportLog) {
    Player player(GAME_CONTENT);
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    // The home is the process's: what an earlier test saved there stays.
    const std::set<fs::path> before = folderEntries(player.desktop());
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: The download server needs a login"));
    ASSERT_TRUE(player.logInUntilRecorded("tester", "velmora", "login 'tester': success"))
        << player.record();
    const auto game = player.display.waitForWindowTitled("Velmora (TEST)", 60s);
    ASSERT_TRUE(game.has_value()) << player.launcher.newestRunLog();
    EXPECT_TRUE(contains(player.record(), "/linux2/morva_TEST.bz2")) << player.record();
    // The test build is open: its host has no gate.
    EXPECT_TRUE(contains(player.record(), "\"no gate\"")) << player.record();
    ASSERT_TRUE(player.display.click(*game, launcher::demogame::CRASH_BUTTON_CENTER));

    const auto box = player.display.waitForWindowTitled("The game closed unexpectedly", 30s);
    ASSERT_TRUE(box.has_value()) << player.launcher.newestRunLog();
    EXPECT_TRUE(player.display.isVisible(player.window));
    EXPECT_TRUE(
        contains(player.launcher.newestRunLog(), ":LauncherCore: Game exited with code -11\n"))
        << player.launcher.newestRunLog();
    // The box is mapped before it has painted (a grab at once was black):
    // grab until its text shows.
    EXPECT_TRUE(waitUntil([&] {
        const QImage picture = player.shot(*box, "player_road_crash_box.png");
        return textPixels(picture, picture.rect()) > 200;
    })) << "the crash box never showed its text";
    ASSERT_TRUE(player.saveSupportLog(*box));

    ASSERT_TRUE(player.waitForLog(":LauncherCore: Saved support log "))
        << player.launcher.newestRunLog();
    std::vector<fs::path> saved;
    for (const fs::path& entry : folderEntries(player.desktop())) {
        if (!before.count(entry))
            saved.push_back(entry);
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(contains(player.launcher.newestRunLog(),
                         ":LauncherCore: Saved support log " + saved.front().string()));
    const std::string bundle = readFile(saved.front());
    EXPECT_TRUE(contains(bundle, "Play token: received")) << bundle;  // the game's log
    EXPECT_TRUE(contains(bundle, ":LauncherCore: Game exited with code -11")) << bundle;
    // The file manager is asked to show the folder that holds it.
    EXPECT_TRUE(waitUntil([&] { return player.revealed() == player.desktop().string() + "\n"; }))
        << player.revealed();
    // The saved text takes two whole lines inside the status area: the
    // first line above the status line's own, and nothing beside the area,
    // where a line too long for it would run out (on the left, up to the
    // news panel's frame). The launcher sets the text as it asks the file
    // manager, and the X server draws it some time later: grab until both
    // lines show.
    QImage picture;
    EXPECT_TRUE(waitUntil(
        [&] {
            picture = player.shot(player.window, "player_road_saved.png");
            return textPixels(picture, {425, 166, 489, 23}) > 300 &&
                   textPixels(picture, {425, 190, 489, 23}) > 150;
        },
        60s))
        << "the status area never showed the saved text on two lines";
    EXPECT_EQ(textPixels(picture, {420, 166, 5, 47}), 0);
    EXPECT_EQ(textPixels(picture, {914, 166, 55, 47}), 0);

    ASSERT_TRUE(player.display.click(player.window, CLOSE_BUTTON));
    EXPECT_EQ(player.run.waitForExit(), 0) << player.run.output();
}

// One run with a sentinel password, two-factor code, play token and gate
// cookie through the whole road: log in with the code, patch through the
// gate, play, crash, save the support log, quit. None of the four may be in
// a log, the settings, any file of the install, the home or the XDG
// folders, the output, a command line seen during the run or the
// launcher's environment; the token is in the game's environment only.
TEST(PlayerRoad, NoSecretLeavesItsPlace) {
    const std::string password = "Pw7SentinelQx93", code = "804213957266",
                      token = "Tk4SentinelZr18", cookie = "Ck2SentinelPn64";
    const TempDir folder;
    const fs::path content = folder / "content";
    fs::copy(GAME_CONTENT, content, fs::copy_options::recursive);
    writeFile(content / "accounts.json", R"({"accounts": [{"username": "sentinel", "password": ")" +
                                             password + R"(", "two_factor_code": ")" + code +
                                             R"(", "token": ")" + token + R"(", "gate_cookie": ")" +
                                             cookie +
                                             R"(", "gameserver": "play.velmora.test:7198"}]})");
    SecretScan scan({{"password", password},
                     {"two-factor code", code},
                     {"token", token},
                     {"gate cookie", cookie}});
    std::optional<CommandLineSampler> sampler(std::in_place, scan);

    Player player(content);
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: The download server needs a login"));
    const pid_t launcherPid = processRunning(player.launcher.program().string());
    ASSERT_NE(launcherPid, 0);
    ASSERT_TRUE(player.display.click(player.window, WindowPoints::SAVE_LOGIN));
    ASSERT_TRUE(
        player.logInUntilRecorded("sentinel", password, "login 'sentinel': two-factor code asked"))
        << player.record();
    const auto dialog = player.display.waitForWindowTitled("Two-Step Login", 30s);
    ASSERT_TRUE(dialog.has_value());
    player.shot(*dialog, "player_road_two_factor.png");
    ASSERT_TRUE(player.display.typeText(*dialog, code));
    ASSERT_TRUE(player.display.pressKey(*dialog, "Return"));
    EXPECT_TRUE(player.waitForRecord("gate: passed for 'sentinel'")) << player.record();

    const auto game = player.display.waitForWindowTitled("Velmora", 60s);
    ASSERT_TRUE(game.has_value()) << player.launcher.newestRunLog();
    const pid_t gamePid = player.gamePid();
    ASSERT_NE(gamePid, 0);
    // Where the token belongs: this scan must find it.
    SecretScan gameEnvironment({{"token", token}});
    gameEnvironment.scanEnvironment(gamePid);
    EXPECT_EQ(gameEnvironment.finds().size(), 1u);
    scan.scanEnvironment(launcherPid);

    ASSERT_TRUE(player.display.click(*game, launcher::demogame::CRASH_BUTTON_CENTER));
    const auto box = player.display.waitForWindowTitled("The game closed unexpectedly", 30s);
    ASSERT_TRUE(box.has_value()) << player.launcher.newestRunLog();
    ASSERT_TRUE(player.saveSupportLog(*box));
    ASSERT_TRUE(player.waitForLog(":LauncherCore: Saved support log "));
    scan.scanEnvironment(launcherPid);
    ASSERT_TRUE(player.display.click(player.window, CLOSE_BUTTON));
    EXPECT_EQ(player.run.waitForExit(), 0) << player.run.output();
    EXPECT_GT(sampler->samples(), 10u);
    sampler.reset();

    // "Save Login?" was ticked: the password is in the Secret Service.
    const auto saved = launcher::credentialStore()->read(KEYRING_SERVICE, "sentinel");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved.value(), std::optional<std::string>(password));

    scan.scanText("the launcher's output", player.run.output());
    for (const fs::path& place :
         {player.launcher.install(), player.launcher.work(), player.state.path()})
        scan.scanFolder(place);
    EXPECT_THAT(findsOutsideTheKeyring(scan), IsEmpty());
    EXPECT_GT(scan.placesSeen(), 20u);
}

// "Save Login?" ticked at the first start saves the demo account's login
// when it succeeds; the next start of the same launcher, with the same
// settings and Secret Service, fills it in, and Play logs in without a key
// typed. The password is in the Secret Service, and in no log line, output
// or file of either run. (The demo password is part of every host name, so
// the demo account gets a sentinel password of its own here.)
TEST(PlayerRoad, ASavedLoginIsFilledInAtTheNextStart) {
    // From inside the network namespace the launcher reaches this test's
    // Secret Service only through a socket file, not an abstract socket.
    ASSERT_FALSE(contains(qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString(), "abstract="))
        << qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString();
    const std::string password = "Pw5SavedRoadQx71";
    const TempDir folder;
    const fs::path content = folder / "content";
    fs::copy(GAME_CONTENT, content, fs::copy_options::recursive);
    writeFile(content / "accounts.json", R"({"accounts": [{"username": "player", "password": ")" +
                                             password +
                                             R"(", "gameserver": "play.velmora.test:7198"}]})");
    const auto install = std::make_shared<const LauncherInstall>();
    const auto savedPassword = [] {
        const auto saved = launcher::credentialStore()->read(KEYRING_SERVICE, "player");
        return saved.has_value() ? saved.value() : std::nullopt;
    };
    std::string outputs;

    {
        Player first(content, {}, {}, install);
        ASSERT_FALSE(first.window.empty()) << first.run.output();
        ASSERT_TRUE(first.waitForLog(":LauncherPatcher: The download server needs a login"));
        EXPECT_TRUE(contains(first.launcher.newestRunLog(), "\nNo saved logins.\n"))
            << first.launcher.newestRunLog();
        ASSERT_TRUE(first.display.click(first.window, WindowPoints::SAVE_LOGIN));
        ASSERT_TRUE(first.logInUntilRecorded("player", password, "login 'player': success"))
            << first.record();
        // Saved when the login succeeds, before the patch run.
        EXPECT_TRUE(waitUntil([&] { return savedPassword() == password; }));
        ASSERT_NO_FATAL_FAILURE(first.leaveTheGameAndQuit());
        outputs += first.run.output();
    }
    ASSERT_EQ(savedPassword(), std::optional<std::string>(password));

    Player second(content, {}, {}, install);
    ASSERT_FALSE(second.window.empty()) << second.run.output();
    // Until its own log is the newest, the first run's is read.
    ASSERT_TRUE(second.waitForLog("\n1 saved login(s).\n")) << second.launcher.newestRunLog();
    ASSERT_TRUE(second.waitForLog(":LauncherPatcher: The download server needs a login"));
    // The window is mapped before it is painted, and the status line is
    // filled in by the patch run: grab until the art and the status show.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage shown = second.shot(second.window, "player_road_saved_login.png");
            return launcher::test::sampledColours(shown) > 500 &&
                   lightPixels(shown, STATUS_LINE) > 300;
        },
        30s));
    // Nothing typed: the name and password are the ones the launcher filled in.
    ASSERT_TRUE(second.playUntilRecorded("login 'player': success")) << second.record();
    EXPECT_TRUE(second.waitForRecord("gate: passed for 'player'")) << second.record();
    ASSERT_NO_FATAL_FAILURE(second.leaveTheGameAndQuit());
    outputs += second.run.output();
    EXPECT_EQ(savedPassword(), std::optional<std::string>(password));

    // The settings keep the name only; the logs of both runs, their output,
    // the home and the XDG folders hold no password.
    const fs::path settings = install->install() / "test-environment-settings.ini";
    EXPECT_TRUE(contains(readFile(settings), "player")) << readFile(settings);
    EXPECT_EQ(install->runLogNames().size(), 2u);
    SecretScan scan({{"password", password}});
    scan.scanText("the launcher's output", outputs);
    scan.scanFolder(install->install());
    scan.scanFolder(install->work());
    EXPECT_THAT(findsOutsideTheKeyring(scan), IsEmpty());
    EXPECT_GT(scan.placesSeen(), 10u);
}

// A login from an unusual location is held once, with the notice box; the
// next login goes on to the game.
TEST(PlayerRoad, AnUnusualLocationIsHeldOnceThenTheGameStarts) {
    Player player(GAME_CONTENT);
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: The download server needs a login"));
    ASSERT_TRUE(
        player.logInUntilRecorded("traveller", "velmora", "login 'traveller': unusual location"))
        << player.record();
    const auto box = player.display.waitForWindowTitled("Wardex", 30s);
    ASSERT_TRUE(box.has_value());
    player.shot(*box, "player_road_unusual_location.png");
    ASSERT_TRUE(player.display.pressKey(*box, "Return"));
    EXPECT_FALSE(contains(player.record(), "/auth")) << player.record();

    ASSERT_TRUE(player.logInUntilRecorded("traveller", "velmora", "login 'traveller': success"))
        << player.record();
    EXPECT_TRUE(player.waitForRecord("gate: passed for 'traveller'")) << player.record();
    ASSERT_NO_FATAL_FAILURE(player.leaveTheGameAndQuit());
}

// A patch run that cannot replace a file fails and says which; once the
// cause is gone, Play retries it without a login.
TEST(PlayerRoad, AFailedPatchRunIsRetriedByPlay) {
    const TempDir folder;
    const fs::path content = ungatedContent(folder);
    // A folder where the game program belongs cannot be replaced by a file.
    Player player(content, {}, [](const fs::path& work) {
        fs::create_directories(work / "morva");
        writeFile(work / "morva/in-the-way", "x");
    });
    const fs::path blocker = player.launcher.work() / "morva";
    ASSERT_FALSE(player.window.empty()) << player.run.output();
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: Failed to update: "))
        << player.launcher.newestRunLog();
    EXPECT_FALSE(contains(player.launcher.newestRunLog(), ":LauncherPatcher: Up to date."));

    fs::remove_all(blocker);
    const std::size_t manifests = occurrences(player.record(), "/linux2/patcher.json");
    // A press while the failed run is still ending is ignored: press until a
    // new run starts.
    const auto runs = [&] {
        return occurrences(player.launcher.newestRunLog(), ":LauncherPatcher: Initializing...");
    };
    const std::size_t runsBefore = runs();
    bool restarted = false;
    for (int attempt = 0; attempt < 5 && !restarted; ++attempt) {
        ASSERT_TRUE(player.logIn("player", "velmora"));
        restarted = waitUntil([&] { return runs() > runsBefore; }, 10s);
    }
    ASSERT_TRUE(restarted) << player.launcher.newestRunLog();
    ASSERT_TRUE(player.waitForLog(":LauncherPatcher: Up to date.\n"))
        << player.launcher.newestRunLog();
    EXPECT_GT(occurrences(player.record(), "/linux2/patcher.json"), manifests);
    EXPECT_FALSE(contains(player.record(), "/login/")) << player.record();
    EXPECT_EQ(readFile(player.launcher.work() / "morva"),
              readFile(content / "download/files/linux2/morva"));
    ASSERT_TRUE(player.display.click(player.window, CLOSE_BUTTON));
    EXPECT_EQ(player.run.waitForExit(), 0) << player.run.output();
}
