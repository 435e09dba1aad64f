/*
 * Tests the main window and the facade the core and patch worker talk through. Each test builds a
 * TestWindow, which bundles the facade, a fake core that records logins and shutdowns, the
 * frameless MainFrame and its SubFrame canvas. The tests check the construction log and the title
 * per environment. They check that facade calls and patch-worker signals land on the canvas's
 * labels, progress bar and Play button, and that Play's state gates clicks but not Enter. Window
 * buttons, hiding with a settings panel open and the canvas's one-time firstPainted signal are
 * covered last.
 */
#include "launcher/globals/globals.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace launcher::test {
namespace {

// Building a TestWindow must log exactly the initializing line. It must leave the window hidden
// and top-level, with facade, core and window linked both ways.
TEST(LauncherGUI, BuildsTheHiddenWindowAndSaysSo) {
    LogRecorder log;
    TestWindow t;
    EXPECT_EQ(log.lines(), std::vector<std::string>{":LauncherGUI: Initializing..."});
    EXPECT_EQ(t.gui.core(), &t.core);
    EXPECT_EQ(t.window()->gui(), &t.gui);
    EXPECT_FALSE(t.window()->isVisible());
    EXPECT_EQ(t.window()->parent(), nullptr);
}

// `name` feeds caseName for the generated test name; `testEnvironment` picks the environment;
// `title` is the exact title expected.
struct TitleCase {
    const char* name;
    bool testEnvironment;
    const char* title;
};

class MainFrameTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(MainFrameTitle, NamesTheGameAndTheTestDomain) {
    const TitleCase c = GetParam();
    // The platform is fixed to Linux so that only the environment changes the title. The test
    // domain appears only in the test environment.
    TestWindow t(windowEnvironment(Platform::Linux, c.testEnvironment));
    EXPECT_EQ(t.window()->windowTitle(), c.title);
}

INSTANTIATE_TEST_SUITE_P(Environments, MainFrameTitle,
                         ::testing::Values(TitleCase{"live", false, "Velmora"},
                                           TitleCase{"test", true,
                                                     "Velmora (TEST: qa.velmora.test)"}),
                         caseName);

TEST(MainFrame, IsAFramelessTranslucentWindowWithTheGamesIcon) {
    TestWindow t;
    gui::MainFrame* window = t.window();
    // Exact equality, so no other window hint may be set.
    EXPECT_EQ(window->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(1001, 670));
    // A zero minimum size shows the 1001×670 came from a resize; a fixed size would also raise the
    // minimum.
    EXPECT_EQ(window->minimumSize(), QSize(0, 0)) << "resized, not fixed";
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->testAttribute(Qt::WA_NoSystemBackground));
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage art = assetImage("assets/AppIcon.png");
    // The icon rendered at the asset's own size must equal the asset pixel for pixel.
    EXPECT_EQ(imageOf(icon.pixmap(art.size())), art);
}

// What the core and the patch worker send through the facade.
struct ForwardCase {
    const char* name;
    // `call` acts on the facade; `check` then inspects the canvas. `name` becomes the test name.
    std::function<void(gui::LauncherGUI&)> call;
    std::function<void(gui::SubFrame&)> check;
};

class FacadeForwarding : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(FacadeForwarding, ReachesTheCanvas) {
    TestWindow t;
    // Shown, so isVisible on the progress bar reports the bar's own state and not that of a hidden
    // window.
    t.show();
    GetParam().call(t.gui);
    GetParam().check(*t.canvas());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FacadeForwarding,
    ::testing::Values(
        ForwardCase{
            "status_text", [](auto& gui) { gui.changeUpdateText("Obtaining version info..."); },
            [](auto& c) { EXPECT_EQ(c.updatesLabel()->text(), "Obtaining version info..."); }},
        ForwardCase{"status_text_emptied",
                    [](auto& gui) {
                        gui.changeUpdateText("something");
                        // The empty second text must clear the label, not leave "something".
                        gui.changeUpdateText("");
                    },
                    [](auto& c) { EXPECT_EQ(c.updatesLabel()->text(), ""); }},
        ForwardCase{"status_markup_and_breaks_as_text",
                    [](auto& gui) { gui.changeUpdateText("<b>Ye</b> &amp;\nnext"); },
                    [](auto& c) {
                        EXPECT_EQ(c.updatesLabel()->text(), "<b>Ye</b> &amp;\nnext");
                        // Plain text format, so tags, entities and the line break of a status are
                        // shown literally.
                        EXPECT_EQ(c.updatesLabel()->textFormat(), Qt::PlainText);
                    }},
        ForwardCase{
            "server_version", [](auto& gui) { gui.changeServerVersion("Server v1.2.3"); },
            [](auto& c) { EXPECT_EQ(c.gameserverVersionLabel()->text(), "Server v1.2.3"); }},
        ForwardCase{"progress_while_hidden", [](auto& gui) { gui.updateProgressBar(40); },
                    [](auto& c) {
                        EXPECT_EQ(c.getDownloadProgressBar()->value(), 40);
                        // A value set while the bar is off is kept, but setting it does not show
                        // the bar.
                        EXPECT_FALSE(c.getDownloadProgressBar()->isVisible());
                    }},
        ForwardCase{"progress_shown_with_its_last_value",
                    [](auto& gui) {
                        gui.updateProgressBar(40);
                        gui.updateProgressBar(73);
                        // Enabling after two updates shows the last value, 73.
                        gui.setProgressBarEnabled(true);
                    },
                    [](auto& c) {
                        EXPECT_EQ(c.getDownloadProgressBar()->value(), 73);
                        EXPECT_TRUE(c.getDownloadProgressBar()->isVisible());
                    }},
        ForwardCase{"progress_hidden_keeps_its_value",
                    [](auto& gui) {
                        gui.setProgressBarEnabled(true);
                        gui.updateProgressBar(55);
                        gui.setProgressBarEnabled(false);
                    },
                    [](auto& c) {
                        EXPECT_EQ(c.getDownloadProgressBar()->value(), 55);
                        EXPECT_FALSE(c.getDownloadProgressBar()->isVisible());
                    }},
        ForwardCase{"progress_bar_getter", [](auto&) {},
                    [](auto& c) {
                        // The canvas's parent widget is the main frame. Facade and frame must both
                        // return the canvas's own bar, not a copy.
                        auto* window = static_cast<gui::MainFrame*>(c.parentWidget());
                        EXPECT_EQ(window->gui()->getDownloadProgressBar(),
                                  c.getDownloadProgressBar());
                        EXPECT_EQ(window->getDownloadProgressBar(), c.getDownloadProgressBar());
                    }},
        ForwardCase{"username_trimmed_password_as_typed",
                    [](auto& gui) {
                        // The username loses its leading blanks and trailing space and tab; the
                        // password comes back exactly as typed.
                        gui.mainFrame()->subframe()->accountBox()->setEditText("  bob \t");
                        gui.mainFrame()->subframe()->password_input()->setText(" pw ");
                    },
                    [](auto& c) {
                        auto* window = static_cast<gui::MainFrame*>(c.parentWidget());
                        EXPECT_EQ(window->getUsername(), "bob");
                        EXPECT_EQ(c.getUsername(), "bob");
                        EXPECT_EQ(c.getPassword(), " pw ");
                    }},
        ForwardCase{"empty_fields", [](auto&) {},
                    [](auto& c) {
                        // Untouched fields give empty strings, not null-like values.
                        EXPECT_EQ(c.getUsername(), "");
                        EXPECT_EQ(c.getPassword(), "");
                    }}),
    caseName);

// Play, switched through the facade, as the patch worker does.
struct PlayCase {
    const char* name;
    std::vector<bool> toggles;
    bool enabled;
};

class FacadePlayToggle : public ::testing::TestWithParam<PlayCase> {};

// Play's state gates the click only. Enter still submits, so with Play on the login count is 1
// then 2, and with it off 0 then 1.
TEST_P(FacadePlayToggle, DecidesWhetherPlaySubmits) {
    TestWindow t;
    t.show();
    for (bool on : GetParam().toggles)
        t.gui.togglePlayButton(on);
    t.canvas()->accountBox()->setEditText("bob");
    t.canvas()->password_input()->setText("pw");
    QTest::mouseClick(t.canvas()->playButton(), Qt::LeftButton);
    EXPECT_EQ(t.core.logins.size(), GetParam().enabled ? 1u : 0u);
    // Enter in a field submits whatever Play's state.
    t.canvas()->password_input()->setFocus();
    // Focus changes reach the widget through the window system, so the test waits for it before
    // typing.
    ASSERT_TRUE(waitUntil([&] { return t.canvas()->password_input()->hasFocus(); }));
    typeKey(t.window(), Qt::Key_Return);
    EXPECT_EQ(t.core.logins.size(), GetParam().enabled ? 2u : 1u);
}

// The last toggle decides. Untouched means on, and repeating a toggle changes nothing.
INSTANTIATE_TEST_SUITE_P(Toggles, FacadePlayToggle,
                         ::testing::Values(PlayCase{"untouched", {}, true},
                                           PlayCase{"off", {false}, false},
                                           PlayCase{"off_twice", {false, false}, false},
                                           PlayCase{"off_then_on", {false, true}, true},
                                           PlayCase{"on_twice", {true, true}, true}),
                         caseName);

// The core connects a patch run's signals straight to the facade's slots.
TEST(LauncherGUI, TakesThePatchWorkersSignalsDirectly) {
    TestWindow t;
    t.show();
    patcher::LauncherPatcherThread run;
    using Run = patcher::LauncherPatcherThread;
    using Gui = gui::LauncherGUI;
    // connect returns true only if the signal's arguments fit the slot. Each ASSERT shows the
    // signal can go straight to the facade with no adapter.
    ASSERT_TRUE(QObject::connect(&run, &Run::progressUpdate, &t.gui, &Gui::updateProgressBar));
    ASSERT_TRUE(QObject::connect(&run, &Run::progressVisible, &t.gui, &Gui::setProgressBarEnabled));
    ASSERT_TRUE(QObject::connect(&run, &Run::statusUpdate, &t.gui, &Gui::changeUpdateText));
    ASSERT_TRUE(QObject::connect(&run, &Run::serverVersion, &t.gui, &Gui::changeServerVersion));
    ASSERT_TRUE(QObject::connect(&run, &Run::showRelease, &t.gui, &Gui::doRelease));
    ASSERT_TRUE(QObject::connect(&run, &Run::playButtonEnabled, &t.gui, &Gui::togglePlayButton));

    // Emitted from the thread that owns both objects, so each slot runs before emit returns and
    // the checks need no event loop.
    emit run.statusUpdate("File 1 / 2");
    emit run.serverVersion("Server v3.1");
    emit run.progressUpdate(12);
    emit run.progressVisible(true);
    emit run.showRelease(false);
    emit run.playButtonEnabled(false);
    gui::SubFrame* canvas = t.canvas();
    EXPECT_EQ(canvas->updatesLabel()->text(), "File 1 / 2");
    EXPECT_EQ(canvas->gameserverVersionLabel()->text(), "Server v3.1");
    EXPECT_EQ(canvas->getDownloadProgressBar()->value(), 12);
    EXPECT_TRUE(canvas->getDownloadProgressBar()->isVisible());
    canvas->accountBox()->setEditText("bob");
    canvas->password_input()->setText("pw");
    QTest::mouseClick(canvas->playButton(), Qt::LeftButton);
    EXPECT_TRUE(t.core.logins.empty()) << "Play is off while a patch runs";
}

// The close button must hide the window before the core's shutdown handler runs. onShutdown
// records visibility at that moment, and exactly one shutdown must follow.
TEST(MainFrame, CloseButtonClosesTheWindowBeforeTheCoreDecides) {
    TestWindow t;
    t.show();
    std::optional<bool> visibleAtShutdown;
    t.core.onShutdown = [&] { visibleAtShutdown = t.window()->isVisible(); };
    QTest::mouseClick(t.widget("closeButton"), Qt::LeftButton);
    EXPECT_EQ(t.core.shutdowns, 1);
    ASSERT_TRUE(visibleAtShutdown.has_value());
    EXPECT_FALSE(*visibleAtShutdown);
    EXPECT_FALSE(t.window()->isVisible());
}

TEST(MainFrame, MinimiseReplacesTheWindowState) {
    TestWindow t;
    t.show();
    // Minimising replaces the whole state, so the maximised and active flags are dropped, leaving
    // only Qt::WindowMinimized; it triggers no shutdown.
    t.window()->setWindowState(Qt::WindowMaximized | Qt::WindowActive);
    QTest::mouseClick(t.widget("minimizeButton"), Qt::LeftButton);
    EXPECT_EQ(t.window()->windowState(), Qt::WindowMinimized);
    EXPECT_EQ(t.core.shutdowns, 0);
}

TEST(MainFrame, HidingClosesOpenSettingsPanelsForGood) {
    TestWindow t;
    t.show();
    // Hiding with no panel open does only the hide.
    t.window()->hide();
    t.window()->show();
    // Waits until the re-shown window is exposed before clicking, bounded by FAULT_BOUND_MS.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window(), launcher::test::FAULT_BOUND_MS));

    QTest::mouseClick(t.widget("settingsButton"), Qt::LeftButton);
    // QPointer turns null when the dialog is destroyed, which is how deletion is seen below.
    QPointer<gui::SettingsDialog> panel = t.window()->findChild<gui::SettingsDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());

    t.window()->hide();
    // Deletion may come later through the event loop, hence the polling.
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); })) << "closed and deleted";
    t.window()->show();
    // Showing the window again does not bring a panel back.
    EXPECT_EQ(t.window()->findChild<gui::SettingsDialog*>(), nullptr);
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    // Counts through an event filter, so the widget's own paint code is left untouched.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for each paint event and 0 for any other event.
        paints += event->type() == QEvent::Paint;
        // false lets every event, paints included, go on to the widget.
        return false;
    }
    int paints = 0;
};

TEST(SubFrame, FirstPaintedOnlyOnceAndOnlyWhileTheWindowIsVisible) {
    TestWindow t;
    QSignalSpy painted(t.canvas(), &gui::SubFrame::firstPainted);
    PaintCounter counter(t.canvas());
    // A paint of the canvas while the window is hidden does not count.
    t.canvas()->grab();
    ASSERT_GT(counter.paints, 0);
    EXPECT_EQ(painted.count(), 0);

    t.show();
    // The first paint after showing emits firstPainted.
    ASSERT_TRUE(waitForSignals(painted));

    t.window()->hide();
    t.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window(), launcher::test::FAULT_BOUND_MS));
    const int before = counter.paints;
    // Forces another paint after a hide and show. The counter rising proves the repaint happened
    // while the signal count stays at 1.
    t.canvas()->update();
    ASSERT_TRUE(waitUntil([&] { return counter.paints > before; }));
    EXPECT_EQ(painted.count(), 1);
}

}  // namespace
}  // namespace launcher::test
