/*
 * Checks the image buttons of the main window and its dialogs: close, minimise, Play and the
 * settings gear. It also checks how each button behaves when its host lacks the operation it
 * calls, or when the art resources are unregistered. Buttons are built inside a TestMainWindow's
 * canvas or a TestDialogHost and driven by the pointer helpers. They are judged by comparing
 * shownImage with the expected assetImage, and by counters on the canvas: coreShutdowns, enterKeys
 * and settingsShown. The placement test passes the platform explicitly, so one machine checks the
 * layouts for Windows, Linux and Mac.
 */
#include "launcher/globals/resources.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/buttons/MinimizeButton.h"
#include "launcher/gui/buttons/OptionsButton.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/buttons/SettingsButton.h"
#include "launcher/gui/buttons/TextButton.h"

#include "tests/gui/GuiTest.h"
#include "tests/gui/TestHosts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// The three pieces of Play art: normal, rollover while the pointer is over it, and down while it
// is pressed or disabled.
const QString kPlayNormal = "assets/PLAY_NORMAL.png";
const QString kPlayOver = "assets/PLAY_ROLLOVER.png";
const QString kPlayDown = "assets/PLAY_DOWN.png";

// Compares pixels, so a button that made its own copy of the asset still matches.
bool showsAsset(const QLabel& label, const QString& asset) {
    return shownImage(label) == assetImage(asset);
}

// --- close and minimise ---------------------------------------------------

TEST(CloseButton, LooksAndSizeOfBothWindowButtons) {
    struct Case {
        QString stem;
        std::function<LauncherButton*(QWidget*)> make;
    };
    // Close and minimise share a size and a naming pattern for their art, so one loop checks both.
    const Case cases[] = {
        {"CLOSE", [](QWidget* p) { return new CloseButton(p); }},
        {"MINIMIZE", [](QWidget* p) { return new MinimizeButton(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem.toStdString());
        TestMainWindow main;
        // The button is made in the canvas, which is the host whose operations it calls.
        LauncherButton* button = c.make(main.canvas);
        main.window.show();
        EXPECT_EQ(button->size(), QSize(28, 28));
        EXPECT_TRUE(showsAsset(*button, "assets/" + c.stem + "_NORMAL.png"));
        enter(button);
        EXPECT_TRUE(showsAsset(*button, "assets/" + c.stem + "_ROLLOVER.png"));
        press(button);
        EXPECT_TRUE(showsAsset(*button, "assets/" + c.stem + "_DOWN.png"));
        // (40, 40) lies outside the 28-by-28 button, so this release must neither close nor
        // minimise the window, as the next two lines check.
        release(button, Qt::LeftButton, {40, 40});
        EXPECT_TRUE(showsAsset(*button, "assets/" + c.stem + "_NORMAL.png"));
        EXPECT_TRUE(main.window.isVisible());
        EXPECT_NE(main.window.windowState(), Qt::WindowMinimized);
    }
}

TEST(CloseButton, ClosesTheMainWindowAndShutsTheCoreDownOnce) {
    TestMainWindow main;
    auto* close = new CloseButton(main.canvas);
    main.window.show();
    ASSERT_TRUE(main.window.isVisible());
    click(close);
    EXPECT_FALSE(main.window.isVisible());
    // Exactly one shutdown: hiding the window after the click does not shut the core down a second
    // time.
    EXPECT_EQ(main.canvas->coreShutdowns, 1);
}

TEST(CloseButton, APressReleasedOutsideDoesNothing) {
    TestMainWindow main;
    auto* close = new CloseButton(main.canvas);
    main.window.show();
    press(close);
    // x = -1.0 lies just left of the button, so the abandoned press closes nothing.
    release(close, Qt::LeftButton, {-1.0, 14});
    EXPECT_TRUE(main.window.isVisible());
    EXPECT_EQ(main.canvas->coreShutdowns, 0);
}

TEST(CloseButton, ClosesOnlyItsDialog) {
    struct Dialog {
        const char* name;
        CloseButton::Place place;
        int width;
        int height;
    };
    // Each host gets its dialog's size: 380 by 300 for the settings panel, 500 by 580 for the
    // release notes.
    for (const Dialog d :
         {Dialog{"settings panel", CloseButton::Place::SettingsPanel, 380, 300},
          Dialog{"release-notes popup", CloseButton::Place::ReleaseNotesPopup, 500, 580}}) {
        SCOPED_TRACE(d.name);
        TestMainWindow main;
        main.window.show();
        TestDialogHost dialog(main.canvas, d.width, d.height);
        auto* close = new CloseButton(&dialog);
        // place() is called without a platform here, unlike in the placement test below.
        close->place(d.place);
        dialog.show();
        click(close);
        // The click hides only the dialog. The main window stays visible and the core is not shut
        // down.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(main.window.isVisible());
        EXPECT_EQ(main.canvas->coreShutdowns, 0);
    }
}

TEST(CloseButton, PlacesPerWindowAndSystem) {
    struct Case {
        CloseButton::Place place;
        int hostWidth;
        Platform platform;
        QPoint expected;
    };
    using P = CloseButton::Place;
    // On Windows and Linux the button sits at the right: in the panel, x = width − 40 (380 → 340,
    // 400 → 360), which is the 28-pixel button plus a 12-pixel margin. On Mac it sits 12 from the
    // left. In the main window: 1001 − 68 = 933 on the right, or 40 on Mac. In the release-notes
    // popup it sits at the top edge, y = 0.
    const Case cases[] = {
        {P::MainWindow, 1001, Platform::Windows, {933, 25}},
        {P::MainWindow, 1001, Platform::Linux, {933, 25}},
        {P::MainWindow, 1001, Platform::Mac, {40, 25}},
        {P::SettingsPanel, 380, Platform::Windows, {340, 12}},
        {P::SettingsPanel, 380, Platform::Linux, {340, 12}},
        {P::SettingsPanel, 400, Platform::Windows, {360, 12}},
        {P::SettingsPanel, 380, Platform::Mac, {12, 12}},
        {P::ReleaseNotesPopup, 500, Platform::Windows, {460, 0}},
        {P::ReleaseNotesPopup, 500, Platform::Mac, {12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.place)) + " on " + std::to_string(int(c.platform)));
        // Only hostWidth affects the expected points; the height of 300 appears in none of them.
        TestDialogHost host(nullptr, c.hostWidth, 300);
        // The button is declared after host, so it is destroyed first and removes itself from its
        // parent before host would delete its children.
        CloseButton close(&host);
        close.place(c.place, c.platform);
        EXPECT_EQ(close.pos(), c.expected);
        EXPECT_EQ(close.size(), QSize(28, 28));
    }
    // Minimise sits 34 pixels further in than close on each side: 933 − 34 = 899 on the right, 40
    // + 34 = 74 on Mac.
    for (const auto& [platform, expected] :
         {std::pair{Platform::Windows, QPoint(899, 25)},
          std::pair{Platform::Linux, QPoint(899, 25)}, std::pair{Platform::Mac, QPoint(74, 25)}}) {
        TestMainWindow main;
        MinimizeButton minimize(main.canvas);
        minimize.place(platform);
        EXPECT_EQ(minimize.pos(), expected);
    }
}

TEST(MinimizeButton, MinimisesAndRestoresToItsNormalLook) {
    TestMainWindow main;
    auto* minimize = new MinimizeButton(main.canvas);
    minimize->place();
    // The window starts maximised. The exact comparison below then shows that minimising replaces
    // that state instead of adding to it.
    main.window.setWindowState(Qt::WindowMaximized);
    main.window.show();
    // The pointer enters first, so the button holds its rollover look when it is clicked.
    enter(minimize);
    click(minimize);
    EXPECT_EQ(main.window.windowState(), Qt::WindowMinimized);
    // The minimised button is back at its normal look even though the pointer entered it, and it
    // stays normal after the window is restored.
    EXPECT_TRUE(showsAsset(*minimize, "assets/MINIMIZE_NORMAL.png"));
    main.window.setWindowState(Qt::WindowNoState);
    main.window.show();
    EXPECT_TRUE(showsAsset(*minimize, "assets/MINIMIZE_NORMAL.png"));
    EXPECT_EQ(main.canvas->coreShutdowns, 0);
}

// --- Play -----------------------------------------------------------------

struct PlayFixture : ::testing::Test {
    // main is declared before play, so the canvas exists when play is built into it. The canvas
    // then owns play.
    PlayFixture() : play(new PlayButton(main.canvas)) { main.window.show(); }
    TestMainWindow main;
    PlayButton* play;
};

TEST_F(PlayFixture, ANewButtonSubmitsTheFormOnce) {
    EXPECT_TRUE(showsAsset(*play, kPlayNormal));
    EXPECT_EQ(play->size(), QSize(100, 38));
    enter(play);
    EXPECT_TRUE(showsAsset(*play, kPlayOver));
    press(play);
    EXPECT_TRUE(showsAsset(*play, kPlayDown));
    release(play);
    // The pointer still rests on the button after the release, so the look returns to rollover,
    // not to normal.
    EXPECT_TRUE(showsAsset(*play, kPlayOver));
    // The click submits the form once through the canvas's handleEnterKey, which enterKeys counts.
    EXPECT_EQ(main.canvas->enterKeys, 1);
}

TEST_F(PlayFixture, DisabledItShowsItsPressedArtAndSubmitsNothing) {
    const ClickSoundCounter sounds;
    // disable() is Play's own state, not QWidget's: the widget still takes events. So the click
    // plays its sound and the cursor stays a pointing hand, yet nothing is submitted.
    play->disable();
    EXPECT_TRUE(showsAsset(*play, kPlayDown));
    enter(play);
    EXPECT_TRUE(showsAsset(*play, kPlayDown));
    click(play);
    EXPECT_TRUE(showsAsset(*play, kPlayDown));
    leave(play);
    EXPECT_TRUE(showsAsset(*play, kPlayDown));
    EXPECT_EQ(sounds.count(), 1);
    EXPECT_EQ(main.canvas->enterKeys, 0);
    EXPECT_EQ(play->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PlayFixture, EnableShowsTheNormalArtUnderThePointer) {
    enter(play);
    play->disable();
    // Enabling while the pointer is over the button shows the normal art. Only a fresh enter
    // brings the rollover art back.
    play->enable();
    EXPECT_TRUE(showsAsset(*play, kPlayNormal));
    leave(play);
    enter(play);
    EXPECT_TRUE(showsAsset(*play, kPlayOver));
}

// The state at the release decides.
TEST_F(PlayFixture, APressIsJudgedAtItsRelease) {
    struct Case {
        const char* name;
        bool startDisabled;
        std::function<void(PlayButton*)> duringPress;
        int submitted;
        QString lookAfter;
    };
    // If it is disabled during the hold, the release submits nothing and the down art stays. If it
    // is enabled during the hold, the release submits once and shows rollover, since the pointer
    // still rests on it.
    const Case cases[] = {
        {"disable while held", false, [](PlayButton* p) { p->disable(); }, 0, kPlayDown},
        {"enable while held", true, [](PlayButton* p) { p->enable(); }, 1, kPlayOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own host, so enterKeys starts at zero. The fixture's own button takes
        // no part.
        TestMainWindow host;
        auto* button = new PlayButton(host.canvas);
        host.window.show();
        if (c.startDisabled)
            button->disable();
        press(button);
        c.duringPress(button);
        release(button);
        EXPECT_EQ(host.canvas->enterKeys, c.submitted);
        EXPECT_TRUE(showsAsset(*button, c.lookAfter));
    }
}

TEST_F(PlayFixture, KeepsItsSizeAndIgnoresOtherButtons) {
    for (int i = 0; i < 3; ++i) {
        play->disable();
        // A second disable in a row changes nothing that the checks see.
        play->disable();
        EXPECT_EQ(play->size(), QSize(100, 38));
        // Right-button clicks submit nothing, whether the button is disabled or enabled.
        click(play, Qt::RightButton);
        play->enable();
        EXPECT_EQ(play->size(), QSize(100, 38));
        click(play, Qt::RightButton);
    }
    EXPECT_EQ(main.canvas->enterKeys, 0);
    // After three rounds the button still submits exactly once on a left click.
    click(play);
    EXPECT_EQ(main.canvas->enterKeys, 1);
}

// --- the gear ---------------------------------------------------------------

// Straight-alpha SourceAtop: every pixel keeps its alpha and its colour moves
// toward the tint by the tint's alpha.
void expectTintedPixels(const QImage& base, const QImage& look, QColor tint) {
    ASSERT_EQ(base.size(), look.size());
    // a is the tint's weight. For an alpha of 90 it is 90/255 ≈ 0.353, so each channel keeps 1 − a
    // ≈ 0.647 of its own value.
    const double a = tint.alpha() / 255.0;
    int checked = 0;
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QColor p = base.pixelColor(x, y);
            const QColor q = look.pixelColor(x, y);
            ASSERT_EQ(q.alpha(), p.alpha()) << x << "," << y;
            // Pixels that are not fully opaque are checked for alpha only, above. Their colour is
            // not compared.
            if (p.alpha() != 255)
                continue;
            ++checked;
            // A tolerance of 1.5 allows for rounding to whole channel values.
            ASSERT_NEAR(q.red(), a * tint.red() + (1 - a) * p.red(), 1.5) << x << "," << y;
            ASSERT_NEAR(q.green(), a * tint.green() + (1 - a) * p.green(), 1.5) << x << "," << y;
            ASSERT_NEAR(q.blue(), a * tint.blue() + (1 - a) * p.blue(), 1.5) << x << "," << y;
        }
    }
    // More than 1000 opaque pixels must have been compared, so a look that is nearly all
    // transparent cannot pass with only a few checks.
    EXPECT_GT(checked, 1000);
}

TEST(SettingsButton, TintedLooksOfTheGear) {
    TestMainWindow main;
    auto* gear = new SettingsButton(main.canvas);
    main.window.show();
    const QImage art = assetImage("assets/SETTINGS_GEAR.png");
    EXPECT_EQ(art.size(), QSize(128, 128));
    EXPECT_EQ(gear->size(), QSize(40, 40));
    // The shown image equals the 128-by-128 art itself, so the drop to 40 by 40 comes from scaled
    // contents, not from a scaled pixmap.
    EXPECT_TRUE(gear->hasScaledContents());
    EXPECT_EQ(gear->toolTip(), "Launcher Settings");
    EXPECT_EQ(shownImage(*gear), art);
    // A transparent corner makes sure that the alpha-only branch of the tint check is exercised.
    ASSERT_EQ(art.pixelColor(0, 0).alpha(), 0) << "the art's corner is transparent";

    enter(gear);
    expectTintedPixels(art, shownImage(*gear), SettingsButton::ROLLOVER_TINT);
    press(gear);
    expectTintedPixels(art, shownImage(*gear), SettingsButton::DOWN_TINT);
    release(gear);
    leave(gear);
    EXPECT_EQ(shownImage(*gear), art) << "the normal look is still the untinted art";
    // The press and release on the gear opened the settings exactly once.
    EXPECT_EQ(main.canvas->settingsShown, 1);
}

TEST(SettingsButton, TintLeavesTransparencyAndTheArgumentAlone) {
    QImage source(3, 1, QImage::Format_ARGB32);
    // Three pixels: opaque white, fully transparent, and an opaque colour.
    source.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    source.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    source.setPixelColor(2, 0, QColor(100, 50, 200, 255));
    const QPixmap pixmap = QPixmap::fromImage(source);
    const QImage result = imageOf(tinted(pixmap, SettingsButton::DOWN_TINT));
    EXPECT_NEAR(result.pixelColor(0, 0).red(), 165, 1);  // 255 * (1 - 90/255)
    EXPECT_NEAR(result.pixelColor(0, 0).green(), 165, 1);
    EXPECT_EQ(result.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(result.pixelColor(1, 0).alpha(), 0);
    // The pixmap passed in is unchanged, so the tint is drawn on a copy.
    EXPECT_EQ(imageOf(pixmap), source);
    // An empty pixmap gives an empty result.
    EXPECT_TRUE(tinted(QPixmap(), SettingsButton::DOWN_TINT).isNull());
}

// --- hosts that lack an operation ---------------------------------------------

TEST(ButtonHost, AMissingOperationIsReportedLoudly) {
    struct Case {
        const char* operation;
        std::function<LauncherButton*(QWidget*)> make;
    };
    // Each button, paired with the host operation its click calls.
    const Case cases[] = {
        {"shutdown", [](QWidget* p) { return new CloseButton(p); }},
        {"minimize", [](QWidget* p) { return new MinimizeButton(p); }},
        {"showSettings", [](QWidget* p) { return new SettingsButton(p); }},
        {"handleEnterKey", [](QWidget* p) { return new PlayButton(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // EmptyHost offers none of the operations, and a plain QWidget is not a host at all. Both
        // must give the same report.
        EmptyHost host;
        QWidget notAHost;
        // Buttons made in this loop are children of host or notAHost and are deleted with them.
        for (QWidget* parent : {static_cast<QWidget*>(&host), &notAHost}) {
            LauncherButton* button = c.make(parent);
            const QString message =
                QString("LauncherButton: QWidget offers no %1()").arg(c.operation);
#ifdef QT_NO_DEBUG
            // In a release build the report is a single critical message and the click returns.
            const ExpectCriticalMessages expect;
            click(button);
            EXPECT_EQ(expect.messages(), QStringList{message});
#else
            // A debug build stops at the report.
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            EXPECT_DEATH(click(button), message.toStdString());
#endif
        }
    }
}

// --- art that does not load --------------------------------------------------

// Without the resource tree every look is empty: the buttons show nothing,
// play nothing and never reach their host.
TEST(MissingArt, ButtonsWithoutTheirArtNeverClick) {
    // Restore registers the resources again when the test ends, even when the ASSERT below returns
    // early, so later tests still have the art.
    const struct Restore {
        ~Restore() { registerResources(); }
    } restore;
    ASSERT_TRUE(unregisterResources());
    // One of each button kind, including a plain text button.
    const std::function<LauncherButton*(QWidget*)> makers[] = {
        [](QWidget* p) { return new CloseButton(p); },
        [](QWidget* p) { return new MinimizeButton(p); },
        [](QWidget* p) { return new PlayButton(p); },
        [](QWidget* p) { return new SettingsButton(p); },
        [](QWidget* p) { return new OptionsButton(p); },
        [](QWidget* p) { return new TextButton(p, "WEBSITE"); },
    };
    for (const auto& make : makers) {
        TestMainWindow main;
        LauncherButton* button = make(main.canvas);
        // Each trace is named after the button's runtime class.
        SCOPED_TRACE(button->metaObject()->className());
        main.window.show();
        const ClickSoundCounter sounds;
        EXPECT_TRUE(button->pixmap().isNull());
        enter(button);
        click(button);
        EXPECT_TRUE(button->pixmap().isNull());
        // No sound, no close, no minimise, no settings and no submit. A button without art never
        // acts.
        EXPECT_EQ(sounds.count(), 0);
        EXPECT_TRUE(main.window.isVisible());
        EXPECT_NE(main.window.windowState(), Qt::WindowMinimized);
        EXPECT_EQ(main.canvas->enterKeys + main.canvas->settingsShown, 0);
    }
}

}  // namespace
