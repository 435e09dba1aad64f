// The launcher core with its real window (offscreen): initialize's wiring,
// the saved logins in the form, the window shown with the first patch run,
// the work held back until the first paint, the health mark, and the quit.
// The test environment's domain is "localhost", so the patch run's requests
// end on this machine, refused.
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/app/CoreAppFixture.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/Latch.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Each test makes a launcher core, whose window starts the web engine: it
// starts once per process.
const launcher::test::EachTestApart eachTestApart(
    "each makes a launcher core, whose web engine starts once per process");

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::LauncherCore;
using launcher::test::LogRecorder;
using launcher::test::LoopbackServer;
using launcher::test::ScopedEnv;
using launcher::test::TempDir;
using launcher::test::waitUntil;

namespace {

struct StartupTest : ::testing::Test, launcher::test::CoreAppFixture {
    launcher::gui::SubFrame* subframe(LauncherCore& core) const {
        return core.gui()->mainFrame()->subframe();
    }
};

int soundEffects() {
    return static_cast<int>(qApp->findChildren<QSoundEffect*>().size());
}

}  // namespace

TEST_F(StartupTest, ConstructionBuildsTheWindowHidden) {
    LogRecorder log;
    LauncherCore core;
    const std::vector<std::string> lines = log.lines();
    const auto core_line = std::find(lines.begin(), lines.end(), ":LauncherCore: Initializing...");
    const auto gui_line = std::find(lines.begin(), lines.end(), ":LauncherGUI: Initializing...");
    ASSERT_NE(core_line, lines.end());
    ASSERT_NE(gui_line, lines.end());
    EXPECT_LT(core_line, gui_line);
    EXPECT_FALSE(core.gui()->mainFrame()->isVisible());
    EXPECT_EQ(core.gui()->core(), &core);
    EXPECT_EQ(core.patchThread(), nullptr);
}

TEST_F(StartupTest, InitializeWiresTheFormAndFillsItFromTheSavedLogins) {
    LogRecorder log;
    LauncherCore core;
    core.settings().setValue("logins/accounts", QStringList{"Bob", "alice@test", "carol"});
    core.initialize();

    EXPECT_EQ(log.linesStartingWith("3 saved"), std::vector<std::string>{"3 saved login(s)."});
    launcher::gui::AccountComboBox* box = subframe(core)->accountBox();
    EXPECT_EQ(box->accounts(), (QStringList{"Bob", "alice@test", "carol"}));
    EXPECT_EQ(box->currentText(), "Bob");

    // The six connections, each made once.
    using Box = launcher::gui::AccountComboBox;
    EXPECT_TRUE(QObject::disconnect(subframe(core)->rememberMe(), &QCheckBox::stateChanged, &core,
                                    &LauncherCore::handleRememberMeToggle));
    EXPECT_TRUE(QObject::disconnect(box, &QComboBox::currentTextChanged, &core,
                                    &LauncherCore::handleAccountChanged));
    EXPECT_TRUE(
        QObject::disconnect(box, &Box::forgetRequested, &core, &LauncherCore::forgetSavedLogin));
    EXPECT_TRUE(QObject::disconnect(box, &Box::addAccountRequested, &core,
                                    &LauncherCore::handleAddAccount));
    EXPECT_TRUE(
        QObject::disconnect(box, &Box::escapePressed, &core, &LauncherCore::cancelAddAccount));
    EXPECT_TRUE(QObject::disconnect(subframe(core), &launcher::gui::SubFrame::firstPainted, &core,
                                    &LauncherCore::handleFirstPaint));
    EXPECT_FALSE(QObject::disconnect(subframe(core), &launcher::gui::SubFrame::firstPainted, &core,
                                     &LauncherCore::handleFirstPaint));
    // The settings list, built once (test_core_settings tells its content).
    EXPECT_EQ(core.settingsActions().size(), 4);
}

TEST_F(StartupTest, WithoutSavedLoginsTheFormStaysEmpty) {
    LogRecorder log;
    LauncherCore core;
    core.initialize();
    EXPECT_EQ(log.linesStartingWith("No saved"), std::vector<std::string>{"No saved logins."});
    EXPECT_TRUE(subframe(core)->accountBox()->accounts().isEmpty());
    EXPECT_EQ(subframe(core)->accountBox()->currentText(), "");
}

TEST_F(StartupTest, ABuildThatCannotUpdateItselfShowsTheWindowAndPatchesAtOnce) {
    LogRecorder log;
    LauncherCore core;
    core.initialize();

    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher"),
              std::vector<std::string>{
                  ":LauncherCore: Launcher self-update not available in this build"});
    EXPECT_TRUE(core.gui()->mainFrame()->isVisible());
    ASSERT_NE(core.patchThread(), nullptr);
    EXPECT_EQ(core.patchThread()->distribution(), "");
    EXPECT_EQ(core.patchThread()->token(), "");
    EXPECT_FALSE(core.patchThread()->repair());
    // The run reports to the window: here its download host refuses it.
    QLabel* version = subframe(core)->gameserverVersionLabel();
    EXPECT_TRUE(waitUntil([&] { return version->text() == "Server N/A"; }))
        << version->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !core.patchThread()->isRunning(); }));
    EXPECT_FALSE(subframe(core)->updatesLabel()->text().isEmpty());
}

TEST_F(StartupTest, FirstPaintJobsAreQueuedOnceAfterTheFirstVisiblePaint) {
    LauncherCore core;
    QSignalSpy painted(subframe(core), &launcher::gui::SubFrame::firstPainted);
    // Checked inside the paint, after the core's own slot has run.
    int soundsDuringPaint = -1;
    core.initialize();
    QObject::connect(subframe(core), &launcher::gui::SubFrame::firstPainted, &core,
                     [&] { soundsDuringPaint = soundEffects(); });
    EXPECT_EQ(soundEffects(), 0);

    ASSERT_TRUE(launcher::test::waitForSignals(painted));
    EXPECT_EQ(soundsDuringPaint, 0);
    EXPECT_TRUE(waitUntil([] { return soundEffects() == 1; }));
    EXPECT_EQ(launcher::gui::clickSound()->parent(), &core);

    for (int i = 0; i < 3; ++i)
        subframe(core)->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.count(), 1);
    EXPECT_EQ(soundEffects(), 1);
    // Qt 6.4 may hang at exit while the sound still loads.
    EXPECT_TRUE(
        waitUntil([] { return launcher::gui::clickSound()->status() != QSoundEffect::Loading; }));
}

// With an X display at hand the offscreen platform makes OpenGL contexts,
// yet its windows cannot show an OpenGL widget: the window paints without
// the compositing stand-in instead of ending the process at its first flush.
TEST_F(StartupTest, OnTheOffscreenPlatformBesideADisplayTheWindowPaints) {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    const launcher::test::XvfbDisplay display;
    const ScopedEnv onDisplay("DISPLAY", display.name().c_str());
    LauncherCore core;
    ASSERT_TRUE(QOpenGLContext().create());
    QSignalSpy painted(subframe(core), &launcher::gui::SubFrame::firstPainted);
    core.initialize();
    ASSERT_TRUE(launcher::test::waitForSignals(painted));
    EXPECT_EQ(subframe(core)->findChild<QWidget*>("compositingStandIn"), nullptr);
    subframe(core)->repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        waitUntil([] { return launcher::gui::clickSound()->status() != QSoundEffect::Loading; }));
}

TEST_F(StartupTest, HealthMarkFollowsInitialize) {
    const ScopedEnv given(launcher::updater::HEALTH_NONCE_ENV, "4f1c0a");
    LauncherCore core;
    const fs::path mark = home / "launcher_health.json";
    // The mark's timer starts within initialize().
    QElapsedTimer clock;
    clock.start();
    core.initialize();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mark); }));
    EXPECT_GE(clock.elapsed(), launcher::HEALTHY_AFTER_MS - 100);
    const auto record = nlohmann::json::parse(launcher::test::readFile(mark));
    EXPECT_EQ(record.at("version"), launcher::LAUNCHER_VERSION);
    EXPECT_EQ(record.at("nonce"), "4f1c0a");
}

TEST_F(StartupTest, TheCloseButtonStopsTheWorkersAndEndsTheLoop) {
    // Another launcher updates the game: the first patch run waits for it.
    const launcher::test::ScopedWorkingDir work(home.path());
    launcher::test::LockHolder holder;
    ASSERT_EQ(holder.start(home.path() / "launcher-updating.lock"), "held");
    LogRecorder log;
    LauncherCore core;
    core.initialize();
    ASSERT_TRUE(waitUntil([&] {
        return subframe(core)->updatesLabel()->text() ==
               "Another launcher window is updating the game. Waiting for it to finish...";
    }));
    ASSERT_TRUE(core.patchThread()->isRunning());

    // What the close button calls.
    QTimer::singleShot(0, &core, [&] { core.gui()->mainFrame()->shutdown(); });
    EXPECT_EQ(LauncherCore::exec(), 0);
    EXPECT_FALSE(core.patchThread()->isRunning());
    EXPECT_EQ(log.linesStartingWith(":LauncherPatcher: Cancelled."),
              std::vector<std::string>{":LauncherPatcher: Cancelled."});
    EXPECT_FALSE(core.gui()->mainFrame()->isVisible());
}

TEST_F(StartupTest, TheEndOfTheLoopWaitsForTheClickSoundToLoad) {
    // The sound's file comes from a service that answers only once the quit
    // waits: its own loader, on a thread of its own, may have read the local
    // file before the first check here.
    LoopbackServer server;
    const auto answer = std::make_shared<launcher::test::Latch>();
    const auto opened = launcher::test::Latch::openAtEnd(answer);
    QFile file(launcher::get_path("assets/click.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    server.on("GET", "/click.wav",
              [answer, wav = file.readAll().toStdString()](const httplib::Request&,
                                                           httplib::Response& response) {
                  answer->waitOpen();
                  response.set_content(wav, "audio/wav");
              });
    LauncherCore core;
    QSoundEffect* sound = launcher::gui::clickSound();
    sound->setSource(QUrl(QString::fromStdString(server.url("/click.wav"))));
    ASSERT_EQ(sound->status(), QSoundEffect::Loading);
    // Runs only once the quit turns the event loop.
    QTimer::singleShot(0, &core, [&] { answer->open(); });
    core.handleAboutToQuit();
    EXPECT_TRUE(answer->isOpen());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(sound->status(), QSoundEffect::Ready);
}
