// The core's control of the self-update against a scripted update service:
// the start-up check and the windows, the routing of texts, every kind of
// check result, the blocked state, the install in the update window, the
// background download and the install as the launcher closes, the health
// mark and the clean-up, and the shut-down with its refusal and forced exit.
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/dialogs/UpdateWindow.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/platform/ProcessEnd.h"
#include "launcher/play/GameProcess.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateSettings.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/app/FakeUpdateThreads.h"
#include "tests/app/UpdateControlTest.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TempDir.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

// Each test makes a launcher core, whose window starts the web engine: it
// starts once per process.
const launcher::test::EachTestApart eachTestApart(
    "each makes a launcher core, whose web engine starts once per process");

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::LauncherCore;
using launcher::test::FakeCheckThread;
using launcher::test::FakeInstallThread;
using launcher::test::FakeUpdateService;
using launcher::test::Gate;
using launcher::test::held;
using launcher::test::immediately;
using launcher::test::LogRecorder;
using launcher::test::noUpdate;
using launcher::test::ScopedEnv;
using launcher::test::TempDir;
using launcher::test::UpdateControlTest;
using launcher::test::updateRecord;
using launcher::test::waitUntil;
using launcher::updater::InstallResult;

namespace {

const QString CURRENT = QString::fromLatin1(launcher::LAUNCHER_VERSION);
const QString ARROW_DETAIL =
    QStringLiteral("Launcher v") + CURRENT + QString::fromUtf8("  →  v1.7.22");
const char* const REQUIRED_STATUS =
    "Launcher v1.7.22 is required and couldn't be installed. Click Play to retry.";

// What the window system's close button (or Alt+F4) delivers: a close
// event to the native window, which the widget sees as spontaneous.
void closeByWindowSystem(QWidget* widget) {
    QCloseEvent close;
    QCoreApplication::sendEvent(widget->windowHandle(), &close);
}

// A required update found: its signals as the real check emits them, then
// the download held until `gate` opens, then `result`.
FakeCheckThread::Script requiredDownload(std::shared_ptr<Gate> gate, QVariantMap result) {
    return [gate, result](FakeCheckThread& thread) {
        emit thread.statusUpdate(QStringLiteral("Checking for launcher updates..."));
        emit thread.updateFound({{"version", QStringLiteral("1.7.22")}});
        emit thread.statusUpdate(QStringLiteral("Downloading launcher 1.7.22..."));
        emit thread.progressUpdate(0);
        emit thread.progressVisible(true);
        emit thread.progressUpdate(40);
        gate->pass(thread);
        thread.finish(result);
    };
}

// A background download held until `gate` opens (or it is asked to stop),
// which then has its file at `installer`.
launcher::test::FakeDownloadThread::Script heldDownload(std::shared_ptr<Gate> gate,
                                                        std::string installer) {
    return [gate, installer](launcher::test::FakeDownloadThread& thread) {
        gate->pass(thread);
        emit thread.downloaded(QString::fromStdString(installer));
    };
}

}  // namespace

// ---- The start-up check and the windows ----

TEST_F(UpdateControlTest, ABuildWithoutSelfUpdateStartsAtOnce) {
    service.canSelfUpdate = false;
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.gui()->togglePlayButton(false);
    core.initialize();

    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher"),
              std::vector<std::string>{
                  ":LauncherCore: Launcher self-update not available in this build"});
    EXPECT_TRUE(mainFrame()->isVisible());
    ASSERT_NE(core.patchThread(), nullptr);
    EXPECT_TRUE(service.checkThreads.empty());
    EXPECT_EQ(core.updateCheckThread(), nullptr);
    // Play is left as it was.
    EXPECT_TRUE(playDisabled());
}

TEST_F(UpdateControlTest, ANoneResultShowsTheWindowEnablesPlayAndPatches) {
    LauncherCore& core = makeCore();
    core.settings().setValue("update/downloaded", "1.7.0");
    core.settings().setValue("update/skipVersions", QStringList{"1.7.9", "1.7.10"});
    const auto play = playAfterResult();
    const auto status = statusAfterResult();
    core.initialize();
    // Play is disabled while the check runs.
    EXPECT_TRUE(playDisabled());
    EXPECT_FALSE(mainFrame()->isVisible());

    ASSERT_TRUE(waitUntil([&] { return play->has_value() && status->has_value(); }));
    EXPECT_TRUE(enabled(play));
    EXPECT_TRUE(mainFrame()->isVisible());
    EXPECT_NE(core.patchThread(), nullptr);
    EXPECT_FALSE(core.settings().contains("update/downloaded"));
    EXPECT_EQ(**status, "Checking for launcher updates...");
    // The check got the settings as they were when it started.
    ASSERT_EQ(service.checkThreads.size(), 1u);
    launcher::UpdateCheckThread* check = service.checkThreads[0];
    EXPECT_EQ(check->channel(), "stable");
    EXPECT_EQ(check->installId(), launcher::installId(core.settings()));
    EXPECT_EQ(check->skipVersions(), (QStringList{"1.7.9", "1.7.10"}));
}

TEST_F(UpdateControlTest, TheEarlyFetchServesTheStartUpCheckOnly) {
    LauncherCore& core = makeCore();
    auto fetch = std::make_shared<launcher::EarlyManifestFetch>("stable");
    core.setEarlyManifestFetch(fetch);
    const auto first = playAfterResult(0);
    const auto play = playAfterResult(1);
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    core.startLauncherUpdateCheck();
    ASSERT_TRUE(waitUntil([&] { return enabled(play); }));
    ASSERT_EQ(service.earlyFetches.size(), 2u);
    EXPECT_EQ(service.earlyFetches[0], fetch);
    EXPECT_EQ(service.earlyFetches[1], nullptr);
}

TEST_F(UpdateControlTest, ASlowCheckShowsTheWindowAtTheGraceTimeWithPlayDisabled) {
    auto gate = std::make_shared<Gate>();
    service.checks.push_back(held(gate, noUpdate()));
    LauncherCore& core = makeCore();
    const auto play = playAfterResult();
    QElapsedTimer clock;
    clock.start();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return mainFrame()->isVisible(); }));
    EXPECT_GE(clock.elapsed(), launcher::test::shortTimings().startupGraceMs - 20);
    EXPECT_TRUE(playDisabled());
    // The check's own thread says so, at a time of its own.
    EXPECT_TRUE(waitUntil([&] { return statusLine() == "Checking for launcher updates..."; }))
        << statusLine().toStdString();
    EXPECT_EQ(core.patchThread(), nullptr);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return play->has_value(); }));
    EXPECT_TRUE(enabled(play));
    EXPECT_NE(core.patchThread(), nullptr);
}

TEST_F(UpdateControlTest, ARequiredUpdateFoundEarlyKeepsTheMainWindowAway) {
    auto gate = std::make_shared<Gate>();
    service.checks.push_back(
        requiredDownload(gate, updateRecord("required", "1.7.22", {}, "download failed")));
    launcher::test::StandInOpener opener;
    LauncherCore& core = makeCore();
    core.initialize();

    ASSERT_TRUE(waitUntil(
        [&] { return core.updateWindow() && core.updateWindow()->progressBar()->value() == 40; }));
    launcher::gui::UpdateWindow* window = core.updateWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->statusLabel()->text(), "Downloading launcher 1.7.22...");
    // The one-file package's splash goes once the update window is up.
    EXPECT_TRUE(waitUntil([&] { return service.splashDismissals >= 1; }));
    EXPECT_EQ(window->detailLabel()->text(), ARROW_DETAIL);
    EXPECT_TRUE(window->progressBar()->isVisible());
    // The first status still went to the main window's line.
    EXPECT_EQ(statusLine(), "Checking for launcher updates...");
    EXPECT_TRUE(core.updateInProgress());
    // Past the grace time the main window still stays away.
    QTest::qWait(launcher::test::shortTimings().startupGraceMs * 2);
    EXPECT_FALSE(mainFrame()->isVisible());

    // The download fails: the main window comes back, the update window
    // leaves a moment later, Play is blocked behind a new check.
    QPointer<launcher::gui::UpdateWindow> old(window);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return mainFrame()->isVisible(); }));
    EXPECT_EQ(core.updateWindow(), nullptr);
    EXPECT_FALSE(core.updateInProgress());
    EXPECT_TRUE(core.launcherUpdateBlocked());
    EXPECT_EQ(statusLine(), REQUIRED_STATUS);
    EXPECT_FALSE(playDisabled());
    EXPECT_EQ(core.patchThread(), nullptr);
    ASSERT_EQ(service.questions.size(), 1u);
    EXPECT_EQ(service.questions[0].parent, mainFrame());
    EXPECT_EQ(service.questions[0].title, "Launcher Update Required");
    EXPECT_EQ(service.questions[0].text,
              "This launcher is out of date and the update couldn't be installed.\n\n"
              "Open the download page to install the latest launcher?");
    EXPECT_TRUE(opener.opened().empty());
    ASSERT_FALSE(old.isNull());
    EXPECT_TRUE(waitUntil([&] { return old.isNull(); }));
}

TEST_F(UpdateControlTest, YesInTheQuestionBoxOpensTheDownloadPage) {
    service.answer = QMessageBox::Yes;
    launcher::test::StandInOpener opener;
    LauncherCore& core = makeCore();
    const auto play = playAfterResult();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return play->has_value(); }));
    core.blockForRequiredUpdate("1.7.22");
    EXPECT_EQ(statusLine(), REQUIRED_STATUS);
    EXPECT_TRUE(core.launcherUpdateBlocked());
    // (The game's patch run goes on meanwhile and writes the line.)
    EXPECT_EQ(opener.opened(),
              std::vector<std::string>{launcher::globals().URL_LAUNCHER_DOWNLOAD_PAGE});
}

TEST_F(UpdateControlTest, AChecksWhileBlockedReadsTheSettingsAnewAndUnblocks) {
    service.checks.push_back(
        immediately(updateRecord("required", "1.7.22", {}, "download failed")));
    auto gate = std::make_shared<Gate>();
    service.checks.push_back(held(gate, noUpdate()));
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.launcherUpdateBlocked(); }));
    EXPECT_EQ(core.patchThread(), nullptr);
    launcher::skipVersion(core.settings(), "1.7.3");

    // What Play does while blocked.
    const auto play = playAfterResult(1);
    core.startLauncherUpdateCheck();
    EXPECT_FALSE(core.launcherUpdateBlocked());
    EXPECT_TRUE(playDisabled());
    ASSERT_EQ(service.checkThreads.size(), 2u);
    EXPECT_EQ(service.checkThreads[1]->skipVersions(), QStringList{"1.7.3"});
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return play->has_value(); }));
    EXPECT_TRUE(enabled(play));
    EXPECT_NE(core.patchThread(), nullptr);
    EXPECT_EQ(service.questions.size(), 1u);
}

TEST_F(UpdateControlTest, AReplacedCheckLivesOnUntilItEndsAndIsNotHeard) {
    auto tail = std::make_shared<Gate>();
    // It reports, then takes its time to end, and then says something more.
    service.checks.push_back([tail](FakeCheckThread& thread) {
        thread.finish(updateRecord("required", "1.7.22", {}, "download failed"));
        tail->pass(thread, false);
        emit thread.checkFinished(updateRecord("required", "1.7.23", {}, "download failed"));
    });
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.launcherUpdateBlocked(); }));
    QPointer<FakeCheckThread> old = service.checkThreads[0];
    const auto play = playAfterResult(1);
    core.startLauncherUpdateCheck();
    ASSERT_TRUE(waitUntil([&] { return play->has_value(); }));
    ASSERT_FALSE(old.isNull());
    EXPECT_TRUE(old->isRunning());

    tail->open();
    ASSERT_TRUE(waitUntil([&] { return old->isFinished(); }));
    QCoreApplication::processEvents();
    // The late word of the old check changed nothing.
    EXPECT_FALSE(core.launcherUpdateBlocked());
    EXPECT_EQ(service.questions.size(), 1u);
    EXPECT_NE(core.patchThread(), nullptr);
}

namespace {

struct OddResult {
    const char* name;
    std::function<void(QVariantMap&)> change;
    const char* action;
    bool patch;
    bool download;
    const char* status;  // nullptr: not blocked
};

void PrintTo(const OddResult& c, std::ostream* out) {
    *out << c.name;
}

class OddResults : public UpdateControlTest, public ::testing::WithParamInterface<OddResult> {};

}  // namespace

// An empty "error" is no error, an empty "path" no installer, a missing
// "version" an empty one.
TEST_P(OddResults, AreReadAsTheirKeysSay) {
    const OddResult& c = GetParam();
    QVariantMap result = updateRecord(c.action, "1.7.22");
    c.change(result);
    service.checks.push_back(immediately(result));
    service.download = [](launcher::test::FakeDownloadThread& thread) {
        emit thread.downloaded(QString());
    };
    LauncherCore& core = makeCore();
    const auto play = playAfterResult();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return play->has_value(); }));
    EXPECT_TRUE(enabled(play));
    EXPECT_TRUE(mainFrame()->isVisible());
    EXPECT_EQ(core.patchThread() != nullptr, c.patch);
    EXPECT_EQ(service.downloadThreads.size(), c.download ? 1u : 0u);
    EXPECT_EQ(core.launcherUpdateBlocked(), c.status != nullptr);
    if (c.status) {
        EXPECT_EQ(statusLine(), c.status);
    }
    EXPECT_TRUE(service.installThreads.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Results, OddResults,
    ::testing::Values(
        OddResult{"empty_error", [](QVariantMap& r) { r.insert("error", QString()); }, "optional",
                  true, true, nullptr},
        OddResult{"empty_path", [](QVariantMap& r) { r.insert("path", QString()); }, "optional",
                  true, true, nullptr},
        OddResult{"required_empty_error_and_path",
                  [](QVariantMap& r) {
                      r.insert("error", QString());
                      r.insert("path", QString());
                  },
                  "required", true, true, nullptr},
        OddResult{"error_without_version",
                  [](QVariantMap& r) {
                      r.insert("error", "download failed");
                      r.remove("version");
                  },
                  "required", false, false,
                  "Launcher v is required and couldn't be installed. Click Play to retry."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The optional road ----

TEST_F(UpdateControlTest, AnOptionalUpdateDownloadsInTheBackgroundAndIsMarkedReady) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22")));
    auto gate = std::make_shared<Gate>();
    const std::string installer = (home / "launcher-updates" / "launcher_1.7.22.exe").string();
    service.download = heldDownload(gate, installer);
    LogRecorder log;
    LauncherCore& core = makeCore();
    const auto play = playAfterResult();
    core.initialize();
    const QString label = subframe()->launcherVersionLabel()->text();
    ASSERT_TRUE(waitUntil([&] { return service.downloadThreads.size() == 1; }));
    // The player patches and plays meanwhile.
    EXPECT_TRUE(mainFrame()->isVisible());
    EXPECT_TRUE(enabled(play));
    EXPECT_NE(core.patchThread(), nullptr);
    EXPECT_EQ(service.downloadThreads[0]->entry(),
              updateRecord("optional", "1.7.22")["entry"].toMap());
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Downloading"),
              std::vector<std::string>{":LauncherCore: Downloading launcher 1.7.22 in the "
                                       "background (installs as the launcher closes)"});

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
    EXPECT_EQ(core.updateDownloadThread(), nullptr);
    EXPECT_EQ(core.readyUpdate()->value("path").toString().toStdString(), installer);
    EXPECT_EQ(core.readyUpdate()->value("version"), "1.7.22");
    EXPECT_EQ(subframe()->launcherVersionLabel()->text(), label + "  (v1.7.22 on close)");
    EXPECT_EQ(subframe()->launcherVersionLabel()->toolTip(),
              "Launcher v1.7.22 is downloaded and installs when you close the launcher.");
    EXPECT_EQ(
        log.linesStartingWith(":LauncherCore: Launcher 1.7.22"),
        std::vector<std::string>{
            ":LauncherCore: Launcher 1.7.22 is downloaded; it installs as the launcher closes"});
}

TEST_F(UpdateControlTest, AFailedBackgroundDownloadMarksNothingAndInstallsNothing) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22")));
    service.download = [](launcher::test::FakeDownloadThread& thread) {
        emit thread.downloaded(QString());
    };
    LauncherCore& core = makeCore();
    core.initialize();
    const QString label = subframe()->launcherVersionLabel()->text();
    ASSERT_TRUE(waitUntil([&] {
        return service.downloadThreads.size() == 1 && core.updateDownloadThread() == nullptr;
    }));
    EXPECT_FALSE(core.readyUpdate().has_value());
    EXPECT_EQ(subframe()->launcherVersionLabel()->text(), label);
    core.handleAboutToQuit();
    EXPECT_TRUE(service.installThreads.empty());
}

// The quit has settled what installs on the way out: a download that ends
// after it began marks nothing ready, and so nothing installs.
TEST_F(UpdateControlTest, ADownloadThatEndsAfterTheQuitBeganMarksNothing) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22")));
    // Held until the quit asks it to stop; its file is whole by then.
    service.download = heldDownload(std::make_shared<Gate>(),
                                    (home / "launcher-updates" / "launcher_1.7.22.exe").string());
    service.install = [](FakeInstallThread&) { return InstallResult{"healthy", ""}; };
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.updateDownloadThread() != nullptr; }));
    const QString label = subframe()->launcherVersionLabel()->text();

    core.shutdown();
    ASSERT_TRUE(waitUntil([&] { return core.updateDownloadThread() == nullptr; }));
    EXPECT_FALSE(core.readyUpdate().has_value());
    core.handleAboutToQuit();
    EXPECT_TRUE(log.linesStartingWith(":LauncherCore: Launcher 1.7.22 is downloaded").empty());
    EXPECT_EQ(subframe()->launcherVersionLabel()->text().toStdString(), label.toStdString());
    EXPECT_TRUE(service.installThreads.empty());
}

TEST_F(UpdateControlTest, AnOptionalUpdateOnDiskIsReadyAtOnce) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
    EXPECT_TRUE(mainFrame()->isVisible());
    EXPECT_NE(core.patchThread(), nullptr);
    EXPECT_TRUE(service.downloadThreads.empty());
    EXPECT_TRUE(subframe()->launcherVersionLabel()->text().endsWith("  (v1.7.22 on close)"));
}

// ---- The install as the launcher closes ----

namespace {

struct OnExit {
    const char* outcome;
    bool skipped;
};

void PrintTo(const OnExit& c, std::ostream* out) {
    *out << c.outcome;
}

class InstallOnExit : public UpdateControlTest, public ::testing::WithParamInterface<OnExit> {};

}  // namespace

TEST_P(InstallOnExit, InstallsQuietlyWithTheWindowsGone) {
    const OnExit& c = GetParam();
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    bool windowShownDuringInstall = true;
    struct Asked {
        QString path, kind, version, sha256;
        qint64 size;
        bool quiet, thread;
    };
    std::vector<Asked> asked;
    service.install = [&](FakeInstallThread& install) {
        windowShownDuringInstall = mainFrame()->isVisible();
        asked.push_back({install.path(), install.kind(), install.version(), install.sha256,
                         install.size, install.quiet(),
                         QThread::currentThread() != QCoreApplication::instance()->thread()});
        return InstallResult{c.outcome, std::string("the message")};
    };
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));

    // The close button.
    QTimer::singleShot(0, &core, [&] { mainFrame()->shutdown(); });
    EXPECT_EQ(LauncherCore::exec(), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].quiet);
    // Called on this thread, never started as one.
    EXPECT_FALSE(asked[0].thread);
    EXPECT_EQ(asked[0].path, "/u/l_1.7.22.exe");
    EXPECT_EQ(asked[0].kind, "nsis");
    EXPECT_EQ(asked[0].version, "1.7.22");
    EXPECT_EQ(asked[0].size, 123456);
    EXPECT_EQ(asked[0].sha256, QString(64, 'a'));
    EXPECT_FALSE(windowShownDuringInstall);
    EXPECT_FALSE(core.readyUpdate().has_value());

    const std::vector<std::string> lines =
        log.linesStartingWith(":LauncherCore: Launcher 1.7.22 install");
    ASSERT_EQ(lines.size(), 1u);
    const std::string head =
        ":LauncherCore: Launcher 1.7.22 install on close: " + std::string(c.outcome) + " (";
    ASSERT_TRUE(lines[0].starts_with(head)) << lines[0];
    // The time it took, in tenths of a second.
    EXPECT_TRUE(
        std::regex_match(lines[0].substr(head.size()), std::regex(R"(\d+\.\d s\) the message)")))
        << lines[0];
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Installing"),
              std::vector<std::string>{
                  ":LauncherCore: Installing launcher 1.7.22 as the launcher closes"});
    // On the skip list unless healthy or busy, written out at once.
    const std::string stored = launcher::test::readFile(core.settings().fileName().toStdString());
    EXPECT_EQ(stored.find("1.7.22") != std::string::npos, c.skipped) << stored;

    // Taken once: a second end of the loop installs nothing.
    core.handleAboutToQuit();
    EXPECT_EQ(asked.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, InstallOnExit,
                         ::testing::Values(OnExit{"healthy", false}, OnExit{"busy", false},
                                           OnExit{"failed", true}, OnExit{"rolled_back", true}),
                         [](const auto& info) { return std::string(info.param.outcome); });

TEST_F(UpdateControlTest, NoInstallOnExitWhileTheGameRuns) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    auto started = launcher::GameProcess::start({"/bin/sleep", "30"}, {});
    ASSERT_TRUE(started.has_value());
    const std::shared_ptr<launcher::GameProcess> game = started.value();
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.setGameProcessForTesting(game);
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
    QTimer::singleShot(0, &core, [&] { core.shutdown(); });
    EXPECT_EQ(LauncherCore::exec(), 0);

    EXPECT_TRUE(service.installThreads.empty());
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Not installing"),
              std::vector<std::string>{
                  ":LauncherCore: Not installing launcher 1.7.22 while the game runs"});
    // Quitting leaves the game running.
    EXPECT_TRUE(game->isRunning());
    ::kill(static_cast<pid_t>(game->pid()), SIGKILL);
    EXPECT_FALSE(skipList().contains("1.7.22"));
}

TEST_F(UpdateControlTest, NoInstallOnExitWhileAnotherLauncherHoldsTheLock) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    launcher::test::LockHolder holder;
    ASSERT_EQ(holder.start(home.path() / "launcher-updating.lock"), "held");
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
    QElapsedTimer clock;
    clock.start();
    core.handleAboutToQuit();
    // Only a test of the lock: no waiting for the other launcher.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(service.installThreads.empty());
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Not installing"),
              std::vector<std::string>{
                  ":LauncherCore: Not installing launcher 1.7.22 while another launcher updates"});
}

// ---- The required install in the update window ----

namespace {

struct Required {
    const char* outcome;
    bool endsTheLauncher;
};

void PrintTo(const Required& c, std::ostream* out) {
    *out << c.outcome;
}

class RequiredInstall : public UpdateControlTest, public ::testing::WithParamInterface<Required> {};

}  // namespace

TEST_P(RequiredInstall, EndsAsItsOutcomeSays) {
    const Required& c = GetParam();
    service.checks.push_back(immediately(updateRecord("required", "1.7.22", "/u/l_1.7.22.exe")));
    auto gate = std::make_shared<Gate>();
    service.install = [gate, c](FakeInstallThread& thread) {
        emit thread.statusUpdate(QStringLiteral("Starting launcher 1.7.22..."));
        emit thread.progressUpdate(80);
        gate->pass(thread, false);
        return InstallResult{c.outcome,
                             c.endsTheLauncher ? "" : "launcher 1.7.22 did not start properly"};
    };
    LogRecorder log;
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil(
        [&] { return core.updateWindow() && core.updateWindow()->progressBar()->value() == 80; }));
    launcher::gui::UpdateWindow* window = core.updateWindow();
    EXPECT_EQ(window->statusLabel()->text(), "Starting launcher 1.7.22...");
    EXPECT_EQ(window->detailLabel()->text(), ARROW_DETAIL);
    EXPECT_TRUE(window->progressBar()->isVisible());
    EXPECT_FALSE(mainFrame()->isVisible());
    EXPECT_TRUE(playDisabled());
    EXPECT_EQ(core.patchThread(), nullptr);
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Updating"),
              std::vector<std::string>{":LauncherCore: Updating launcher " +
                                       std::string(launcher::LAUNCHER_VERSION) +
                                       " -> 1.7.22 (required)"});
    ASSERT_EQ(service.installThreads.size(), 1u);
    FakeInstallThread* install = service.installThreads[0];
    EXPECT_FALSE(install->quiet());
    EXPECT_EQ(install->path(), "/u/l_1.7.22.exe");
    EXPECT_EQ(install->size, 123456);
    EXPECT_EQ(install->sha256, QString(64, 'a'));
    // The grace timer shows nothing while the update is in progress.
    QTest::qWait(launcher::test::shortTimings().startupGraceMs * 2);
    EXPECT_FALSE(mainFrame()->isVisible());

    if (c.endsTheLauncher) {
        QTimer::singleShot(0, &core, [gate] { gate->open(); });
        EXPECT_EQ(LauncherCore::exec(), 0);
        EXPECT_EQ(core.updateInstallThread(), nullptr);
        EXPECT_TRUE(core.updateInProgress());
        // Never handed back to the main window.
        EXPECT_EQ(core.updateWindow(), window);
        EXPECT_FALSE(mainFrame()->isVisible());
        EXPECT_TRUE(skipList().isEmpty());
        EXPECT_TRUE(service.questions.empty());
        return;
    }
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return mainFrame()->isVisible(); }));
    EXPECT_EQ(core.updateInstallThread(), nullptr);
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher update to"),
              std::vector<std::string>{":LauncherCore: Launcher update to 1.7.22 " +
                                       std::string(c.outcome) +
                                       ": launcher 1.7.22 did not start properly"});
    EXPECT_EQ(skipList(), QStringList{"1.7.22"});
    EXPECT_FALSE(core.updateInProgress());
    EXPECT_TRUE(core.launcherUpdateBlocked());
    EXPECT_FALSE(playDisabled());
    EXPECT_EQ(statusLine(), REQUIRED_STATUS);
    EXPECT_EQ(service.questions.size(), 1u);
    QPointer<launcher::gui::UpdateWindow> old(window);
    EXPECT_EQ(core.updateWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return old.isNull(); }));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RequiredInstall,
                         ::testing::Values(Required{"healthy", true}, Required{"manual", true},
                                           Required{"rolled_back", false},
                                           Required{"failed", false}),
                         [](const auto& info) { return std::string(info.param.outcome); });

// Every way to quit is refused while the install runs: the close button's
// call, a close of the update window by the window system, the macOS Quit.
TEST_F(UpdateControlTest, QuittingDuringAnInstallIsRefused) {
    service.checks.push_back(immediately(updateRecord("required", "1.7.22", "/u/l_1.7.22.exe")));
    auto gate = std::make_shared<Gate>();
    service.install = [gate](FakeInstallThread& thread) {
        gate->pass(thread, false);
        return InstallResult{"failed", "installer exited with 2"};
    };
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.updateInstallThread() != nullptr; }));
    launcher::gui::UpdateWindow* window = core.updateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, launcher::test::FAULT_BOUND_MS));

    bool cameBack = false;
    QTimer::singleShot(0, &core, [&] {
        core.shutdown();
        EXPECT_EQ(statusLine(), "Please wait for the launcher update to finish.");
        subframe()->updatesLabel()->clear();
        closeByWindowSystem(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(statusLine(), "Please wait for the launcher update to finish.");
        subframe()->updatesLabel()->clear();
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(&core, &quit);
        EXPECT_EQ(statusLine(), "Please wait for the launcher update to finish.");
        EXPECT_TRUE(core.updateInstallThread()->isRunning());
        // Still turning: the install ends and the window comes back.
        QTimer::singleShot(50, &core, [&] {
            gate->open();
            cameBack = waitUntil([&] { return mainFrame()->isVisible(); });
            // A quit now goes through.
            QEvent again(QEvent::Quit);
            QCoreApplication::sendEvent(&core, &again);
        });
    });
    EXPECT_EQ(LauncherCore::exec(), 0);
    EXPECT_TRUE(cameBack);
    EXPECT_EQ(skipList(), QStringList{"1.7.22"});
}

TEST_F(UpdateControlTest, AWindowSystemCloseOfTheMainWindowQuits) {
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return mainFrame()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainFrame(), launcher::test::FAULT_BOUND_MS));
    QTimer::singleShot(0, &core, [&] { closeByWindowSystem(mainFrame()); });
    EXPECT_EQ(LauncherCore::exec(), 0);
    EXPECT_FALSE(mainFrame()->isVisible());
}

// ---- Health mark and clean-up ----

namespace {

// Short timings whose health mark never comes by itself: the test makes it
// once what must come first has happened.
launcher::UpdateTimings markedByTheTest() {
    launcher::UpdateTimings timings = launcher::test::shortTimings();
    timings.healthyAfterMs = 24 * 60 * 60 * 1000;
    return timings;
}

}  // namespace

TEST_F(UpdateControlTest, TheHealthMarkWithoutANonceAndTheCleanUpAfterIt) {
    LogRecorder log;
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    // The mark comes once the check has answered, so that the clean-up
    // knows the installer it must keep; its own timer never fires here.
    LauncherCore& core = makeCore(markedByTheTest());
    core.initialize();
    ASSERT_TRUE(waitUntil([&] {
        return !log.linesStartingWith(":LauncherCore: Launcher 1.7.22 is downloaded").empty();
    }));
    core.markHealthy();
    const fs::path mark = home / "launcher_health.json";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mark); }));
    const auto record = nlohmann::json::parse(launcher::test::readFile(mark));
    EXPECT_EQ(record.at("version"), launcher::LAUNCHER_VERSION);
    EXPECT_EQ(record.at("nonce"), "");
    ASSERT_TRUE(waitUntil([&] { return !service.cleanups.empty(); }));
    // The ready installer stays.
    const std::vector<std::string>& keep = service.cleanups[0];
    EXPECT_NE(std::find(keep.begin(), keep.end(), "/u/l_1.7.22.exe"), keep.end());
    QTest::qWait(launcher::test::shortTimings().cleanupAfterMs * 2);
    EXPECT_EQ(service.cleanups.size(), 1u);
}

TEST_F(UpdateControlTest, NoCleanUpWhileARequiredUpdateInstalls) {
    const ScopedEnv given(launcher::updater::HEALTH_NONCE_ENV, "0123abcd");
    service.checks.push_back(immediately(updateRecord("required", "1.7.22", "/u/l_1.7.22.exe")));
    auto gate = std::make_shared<Gate>();
    service.install = [gate](FakeInstallThread& thread) {
        gate->pass(thread, false);
        return InstallResult{"failed", "x"};
    };
    LauncherCore& core = makeCore(markedByTheTest());
    core.initialize();
    const fs::path mark = home / "launcher_health.json";
    // The install is held at the gate until the end; the mark comes once it
    // runs, and so does the clean-up after it.
    ASSERT_TRUE(waitUntil([&] { return core.updateInstallThread() != nullptr; }));
    core.markHealthy();
    ASSERT_TRUE(fs::exists(mark));
    EXPECT_EQ(nlohmann::json::parse(launcher::test::readFile(mark)).at("nonce"), "0123abcd");
    core.cleanupPreviousLauncher();
    EXPECT_TRUE(service.cleanups.empty());
    QTest::qWait(launcher::test::shortTimings().cleanupAfterMs * 3);
    EXPECT_TRUE(service.cleanups.empty());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return core.updateInstallThread() == nullptr; }));
}

// ---- Shut-down ----

TEST_F(UpdateControlTest, EveryWorkerIsAskedToStopBeforeTheFirstWait) {
    // The check is asked first and waited for first. While the stop waits
    // for it, it looks whether it and the download were both asked; only a
    // stop that asks every worker before its first wait lets it see that.
    // Each worker also ends by itself once the check has looked, so that a
    // stop that asks too late, or not at all, reaches the checks below: the
    // check gives up looking after half the stop's wait for it (a minute,
    // the fault bound), whose end would end the process.
    auto downloadAsked = std::make_shared<std::atomic<bool>>(false);
    auto checkLooked = std::make_shared<Gate>();
    auto checkSawItselfAsked = std::make_shared<std::atomic<int>>(-1);
    auto checkSawDownloadAsked = std::make_shared<std::atomic<int>>(-1);
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22")));
    service.download = [downloadAsked, checkLooked](launcher::test::FakeDownloadThread& thread) {
        while (!thread.isInterruptionRequested() && !checkLooked->isOpen())
            QThread::msleep(1);
        *downloadAsked = thread.isInterruptionRequested();
        checkLooked->pass(thread, false);
        emit thread.downloaded(QString());
    };
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.updateDownloadThread() != nullptr; }));
    launcher::test::FakeDownloadThread* download = service.downloadThreads[0];
    service.checks.push_back([downloadAsked, checkLooked, checkSawItselfAsked,
                              checkSawDownloadAsked](FakeCheckThread& thread) {
        QElapsedTimer clock;
        clock.start();
        const int patience = launcher::test::shortTimings().threadStopWaitMs / 2;
        while (!(thread.isInterruptionRequested() && *downloadAsked) && clock.elapsed() < patience)
            QThread::msleep(1);
        *checkSawItselfAsked = thread.isInterruptionRequested() ? 1 : 0;
        *checkSawDownloadAsked = *downloadAsked ? 1 : 0;
        checkLooked->open();
        thread.finish(noUpdate());
    });
    core.startLauncherUpdateCheck();
    ASSERT_TRUE(core.updateCheckThread()->isRunning());
    ASSERT_TRUE(download->isRunning());
    ASSERT_FALSE(download->isInterruptionRequested());
    core.stopBackgroundThreads();
    EXPECT_EQ(*checkSawItselfAsked, 1) << "the check, waited for first, was never asked to stop";
    EXPECT_EQ(*checkSawDownloadAsked, 1)
        << "the download was not asked to stop before the wait for the check ended";
    EXPECT_TRUE(*downloadAsked);
    EXPECT_FALSE(core.updateCheckThread()->isRunning());
    EXPECT_FALSE(download->isRunning());
}

// A check that a newer one replaced while it still ran is asked to stop
// at the quit with the others: else nothing asks it, and its end waits for
// it with no deadline. It runs until it is asked, or until the test opens
// its gate once the quit has returned, so that a quit that never asks it
// reaches the checks below.
TEST_F(UpdateControlTest, AQuitAsksAReplacedCheckThatStillRunsToStop) {
    auto sawItselfAsked = std::make_shared<std::atomic<int>>(-1);
    auto quitReturned = std::make_shared<Gate>();
    service.checks.push_back([sawItselfAsked, quitReturned](FakeCheckThread& thread) {
        quitReturned->pass(thread);
        *sawItselfAsked = thread.isInterruptionRequested() ? 1 : 0;
        thread.finish(noUpdate());
    });
    // Its successor runs until it is asked to stop.
    service.checks.push_back([](FakeCheckThread& thread) {
        Gate().pass(thread);
        thread.finish(noUpdate());
    });
    LauncherCore& core = makeCore();
    core.initialize();
    ASSERT_EQ(service.checkThreads.size(), 1u);
    QPointer<FakeCheckThread> replaced = service.checkThreads[0];
    core.startLauncherUpdateCheck();
    ASSERT_EQ(service.checkThreads.size(), 2u);
    ASSERT_EQ(core.updateCheckThread(), service.checkThreads[1].data());
    ASSERT_FALSE(replaced.isNull());
    ASSERT_TRUE(replaced->isRunning());

    core.shutdown();
    const bool replacedRanOn = replaced->isRunning();
    quitReturned->open();
    replaced->wait();
    EXPECT_EQ(*sawItselfAsked, 1) << "the replaced check was not asked to stop at the quit";
    EXPECT_FALSE(replacedRanOn) << "the quit returned while the replaced check still ran";
    EXPECT_FALSE(core.updateCheckThread()->isRunning());
}

namespace {

// A quit while a check ignores the request to stop, with an update ready
// to install on the way out; the log goes to standard error, where a death
// test looks.
void quitWhileACheckHangs(UpdateControlTest& test) {
    class ToError final : public launcher::OutputStream {
        void write(std::string_view text) override {
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        void flush() override { std::fflush(stderr); }
    };
    static ToError toError;
    launcher::setStandardStreams(&toError, &toError);
    auto never = std::make_shared<Gate>();
    test.service.checks.push_back(
        immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    test.service.checks.push_back([never](FakeCheckThread& thread) { never->pass(thread, false); });
    test.service.install = [](FakeInstallThread&) {
        std::fputs("INSTALLED\n", stderr);
        return InstallResult{"healthy", ""};
    };
    launcher::UpdateTimings timings = launcher::test::shortTimings();
    timings.threadStopWaitMs = 1000;
    LauncherCore& core = test.makeCore(timings);
    core.initialize();
    waitUntil([&] { return core.readyUpdate().has_value(); });
    core.startLauncherUpdateCheck();
    core.shutdown();
    std::fputs("RETURNED\n", stderr);
    std::exit(3);
}

}  // namespace

namespace {

struct SaysWhenDestroyed {
    ~SaysWhenDestroyed() { std::fputs("A static destructor ran.\n", stderr); }
};

}  // namespace

// A worker that ignores the request to stop: the process ends at once with
// code 0 and the log line, and nothing installs on the way out.
TEST_F(UpdateControlTest, AWorkerThatDoesNotStopEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [&] {
        // The player's process: no test watches its end.
        launcher::platform::setProcessEndWatchForTesting(nullptr);
        // Neither may run: they would run beside the worker that still runs.
        std::atexit([] { std::fputs("An exit handler ran.\n", stderr); });
        static const SaysWhenDestroyed staticObject{};
        quitWhileACheckHangs(*this);
    };
    // The line is the last thing the process writes: no exit handler and
    // no static destructor ran after it.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                ":LauncherCore: Background work did not stop in time; exiting anyway\\.\n$");
}

// The same end in a test program fails the test that meets it, and says so
// after the launcher's line.
TEST_F(UpdateControlTest, AWorkerThatDoesNotStopFailsTheTestThatMeetsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileACheckHangs(*this), ::testing::ExitedWithCode(1),
                ":LauncherCore: Background work did not stop in time; exiting anyway\\.\n\n"
                "UpdateControlTest\\.AWorkerThatDoesNotStopFailsTheTestThatMeetsIt fails: the "
                "code under test ended the process at once with status 0 before the test "
                "reached its end\\.\n$");
}

// A second quit while the first installs on the way out changes nothing.
TEST_F(UpdateControlTest, ASecondQuitDuringTheInstallOnExitIsHarmless) {
    service.checks.push_back(immediately(updateRecord("optional", "1.7.22", "/u/l_1.7.22.exe")));
    LauncherCore* reached = nullptr;
    service.install = [&](FakeInstallThread&) {
        reached->shutdown();
        QCoreApplication::processEvents();
        return InstallResult{"healthy", ""};
    };
    LauncherCore& core = makeCore();
    reached = &core;
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
    QTimer::singleShot(0, &core, [&] { core.shutdown(); });
    EXPECT_EQ(LauncherCore::exec(), 0);
    EXPECT_EQ(service.installThreads.size(), 1u);
}
