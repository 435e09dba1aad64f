/*
 * Checks the launcher's text buttons. The first tests cover the plain TextButton: when it emits
 * clicked(), when it plays a sound, how it looks when normal, under the pointer, pressed or held
 * down, and its check on width. The rest cover the link buttons built on it, which open a page
 * that depends on the launcher mode and never emit clicked(). Buttons are built in a fresh parent
 * widget and driven by the enter, press, release and click helpers. Their shownImage results are
 * compared with a reference TextButton that has the same caption, not with stored art. The link
 * tests first call useMode, which installs the start-time globals that each expected page depends
 * on.
 */
#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/AccountButton.h"
#include "launcher/gui/buttons/LeaderboardsButton.h"
#include "launcher/gui/buttons/ReleaseNotesButton.h"
#include "launcher/gui/buttons/SupportButton.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/buttons/WebsiteButton.h"
#include "launcher/gui/buttons/WikiButton.h"

#include "tests/gui/GuiTest.h"
#include "tests/gui/TestHosts.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// --- the text button's clicked() ------------------------------------------------

TEST(TextButton, ACompletedClickEmitsClickedOnce) {
    // The button is created as a child of parent, so it is deleted when parent goes out of scope.
    // The parent is shown before any mouse event is sent.
    QWidget parent;
    // The third argument is the width in pixels. 200 leaves plenty of room beyond the two 24-pixel
    // caps that the death test below asks for.
    auto* button = new TextButton(&parent, "REPAIR GAME FILES...", 200);
    parent.show();
    // The spy counts from here on, so each expectation below is cumulative over the gestures
    // before it.
    QSignalSpy clicked(button, &TextButton::clicked);
    // The held-down test shows that the sound comes at the left press. So after all three gestures
    // the count is 2: the full click and the press released outside each play one, and the
    // right-button click plays none.
    const ClickSoundCounter sounds;

    click(button);
    EXPECT_EQ(clicked.count(), 1);
    press(button);
    // x = 250 lies past the right edge of the 200-pixel button, so this release does not complete
    // a click.
    release(button, Qt::LeftButton, {250, 15});  // outside
    EXPECT_EQ(clicked.count(), 1);
    click(button, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(sounds.count(), 2);
}

TEST(TextButton, ReleaseOutsideShowsTheNormalLookAgain) {
    QWidget parent;
    auto* button = new TextButton(&parent, "WEBSITE");
    parent.show();
    // This is the look before the pointer arrives. After the release outside, the button must
    // return exactly to this image, not to the rollover look set by enter().
    const QImage normal = shownImage(*button);
    enter(button);
    press(button);
    EXPECT_NE(shownImage(*button), normal);
    // x = -3 is left of the button's edge, so the press ends without a click.
    release(button, Qt::LeftButton, {-3, 15});
    EXPECT_EQ(shownImage(*button), normal);
}

TEST(TextButton, APressedButtonLooksHeldDownThroughout) {
    QWidget parent;
    // The fourth argument makes the button held down, so it keeps the pressed look through every
    // event below.
    auto* held = new TextButton(&parent, "LEADERBOARDS", 0, true);
    // plain only provides the pressed look to compare against. Its own release happens outside, so
    // it never clicks.
    auto* plain = new TextButton(&parent, "LEADERBOARDS");
    parent.show();
    QSignalSpy clicked(held, &TextButton::clicked);
    const ClickSoundCounter sounds;

    press(plain);
    const QImage pressedLook = shownImage(*plain);
    release(plain, Qt::LeftButton, {-3, 15});

    EXPECT_EQ(shownImage(*held), pressedLook);
    enter(held);
    EXPECT_EQ(shownImage(*held), pressedLook);
    press(held);
    EXPECT_EQ(shownImage(*held), pressedLook);
    release(held);
    EXPECT_EQ(shownImage(*held), pressedLook);
    leave(held);
    EXPECT_EQ(shownImage(*held), pressedLook);
    // Held down or not, a press and release on the button still emits clicked once. The two sounds
    // are plain's press and held's press.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(sounds.count(), 2);
}

// The settings panel disables the button of a disabled action.
TEST(TextButton, ADisabledWidgetTakesNoClicks) {
    QWidget parent;
    auto* button = new TextButton(&parent, "OPEN LOGS FOLDER", 200);
    parent.show();
    // The widget is disabled only after it is shown, so the test covers a live button that is
    // switched off, as the settings panel does it.
    button->setEnabled(false);
    QSignalSpy clicked(button, &TextButton::clicked);
    const ClickSoundCounter sounds;
    click(button);
    EXPECT_EQ(clicked.count(), 0);
    // No sound either, so a disabled widget is silent as well as inert.
    EXPECT_EQ(sounds.count(), 0);
    // Enabling it again restores clicks, so the state is read at each click, not fixed at
    // construction.
    button->setEnabled(true);
    click(button);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TextButtonDeathTest, ANarrowerWidthThanBothCapsIsCaught) {
    // In the threadsafe style the death check reruns the test binary, instead of forking a process
    // that already runs Qt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QWidget parent;
    // 47 is one pixel below 2 × 24 = 48, the room the two caps take. The construction must abort
    // with a message that contains this text.
    EXPECT_DEATH(TextButton(&parent, "X", 47), "no room between the two 24-pixel caps");
    // A negative width fails the same check. The pattern is searched for inside the message, so
    // the shorter text is enough.
    EXPECT_DEATH(TextButton(&parent, "X", -5), "no room");
}

// --- the link buttons ------------------------------------------------------------

GlobalsInputs inputs(std::vector<std::string> args) {
    // The inputs are: args as the command line, not frozen, the Linux platform, and an environment
    // that reports every variable as unset, so nothing from the real environment changes the
    // computed globals.
    GlobalsInputs in;
    in.args = std::move(args);
    in.frozen = false;
    in.platform = Platform::Linux;
    in.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    return in;
}

enum class Mode { Live, Development, TestEnvironment };

// Sets the start-time values as a launcher in that mode computes them.
void useMode(Mode mode) {
    // The folder and its files exist only during this call, and computeGlobals reads them before
    // the call returns.
    const TempDir folder;
    // The test-environment.json file sits next to the launcher path given in args, and its domain
    // is the one that appears in the test-environment pages below.
    if (mode == Mode::TestEnvironment)
        folder.write("test-environment.json", R"({"domain": "qa.velmora.test"})");
    // args[0] names a launcher inside the folder, which is where the JSON file above must be to be
    // found.
    std::vector<std::string> args{(folder / "launcher").string()};
    if (mode == Mode::Development)
        args.push_back("--dev");
    setGlobalsForTesting(computeGlobals(inputs(args)));
}

// One row per link button: the caption it shows, a factory that builds it into a given parent, and
// the page it must open in each mode.
struct LinkCase {
    const char* caption;
    std::function<TextButton*(QWidget*)> make;
    std::map<Mode, QString> url;
};

// The wiki page is the same in all three modes. Each of the other four buttons opens a path on the
// site that the current mode selects.
const std::vector<LinkCase> kLinks = {
    {"WEBSITE",
     [](QWidget* p) { return new WebsiteButton(p); },
     {{Mode::Live, "https://velmora.example/"},
      {Mode::Development, "http://localhost:8000/"},
      {Mode::TestEnvironment, "https://www.qa.velmora.test/"}}},
    {"SUPPORT",
     [](QWidget* p) { return new SupportButton(p); },
     {{Mode::Live, "https://velmora.example/help/faq/"},
      {Mode::Development, "http://localhost:8000/help/faq/"},
      {Mode::TestEnvironment, "https://www.qa.velmora.test/help/faq/"}}},
    {"WIKI",
     [](QWidget* p) { return new WikiButton(p); },
     {{Mode::Live, "https://velmora-wiki.example/wiki/Main_Page"},
      {Mode::Development, "https://velmora-wiki.example/wiki/Main_Page"},
      {Mode::TestEnvironment, "https://velmora-wiki.example/wiki/Main_Page"}}},
    {"MANAGE ACCOUNT",
     [](QWidget* p) { return new AccountButton(p); },
     {{Mode::Live, "https://velmora.example/account/"},
      {Mode::Development, "http://localhost:8000/account/"},
      {Mode::TestEnvironment, "https://www.qa.velmora.test/account/"}}},
    {"RELEASE NOTES",
     [](QWidget* p) { return new ReleaseNotesButton(p); },
     {{Mode::Live, "https://velmora.example/releases"},
      {Mode::Development, "http://localhost:8000/releases"},
      {Mode::TestEnvironment, "https://www.qa.velmora.test/releases"}}},
};

TEST(LinkButtons, OpenTheirPageInEveryMode) {
    for (const Mode mode : {Mode::Live, Mode::Development, Mode::TestEnvironment}) {
        // The globals are reinstalled before any button for this mode is built, so every button
        // sees the mode's site.
        useMode(mode);
        for (const LinkCase& link : kLinks) {
            SCOPED_TRACE(std::string(link.caption) + " in mode " + std::to_string(int(mode)));
            // Each case gets a fresh opener, so opened() lists only this button's page.
            StandInOpener opener;
            QWidget parent;
            TextButton* button = link.make(&parent);
            parent.show();
            QSignalSpy clicked(button, &TextButton::clicked);
            // The pointer enters before the click, as a real pointer would.
            enter(button);
            click(button);
            // Exactly one page is opened: the expected one for this mode.
            EXPECT_EQ(opener.opened(), std::vector<std::string>{link.url.at(mode).toStdString()});
            EXPECT_EQ(clicked.count(), 0) << "a link button never emits clicked";
        }
    }
}

TEST(LinkButtons, LookLikeTheirCaptionAndEndOnTheNormalLook) {
    for (const LinkCase& link : kLinks) {
        SCOPED_TRACE(link.caption);
        StandInOpener opener;
        QWidget parent;
        TextButton* button = link.make(&parent);
        // reference is a plain TextButton with the same caption. Its images are the expected
        // looks, so the link button must draw exactly like it.
        TextButton* reference = new TextButton(&parent, link.caption);
        parent.show();
        // 133 by 30 is the size each link button is expected to take.
        EXPECT_EQ(button->size(), QSize(133, 30));
        const QImage normal = shownImage(*reference);
        enter(reference);
        const QImage over = shownImage(*reference);
        EXPECT_EQ(shownImage(*button), normal);

        enter(button);
        EXPECT_EQ(shownImage(*button), over);
        click(button);
        EXPECT_EQ(shownImage(*button), normal) << "normal although the pointer rests on it";
        // Leaving and entering again brings the rollover look back, so resetting to the normal
        // look after a click does not stick.
        leave(button);
        enter(button);
        EXPECT_EQ(shownImage(*button), over);
        // Only the click opened a page; the enter and leave events opened nothing.
        EXPECT_EQ(opener.opened().size(), 1u);
    }
}

TEST(LinkButtons, APressReleasedOutsideOpensNothing) {
    for (const LinkCase& link : kLinks) {
        SCOPED_TRACE(link.caption);
        StandInOpener opener;
        QWidget parent;
        TextButton* button = link.make(&parent);
        parent.show();
        press(button);
        // x = 140 lies past the 133-pixel width, so the press is abandoned.
        release(button, Qt::LeftButton, {140, 15});
        // A right-button click opens nothing either.
        click(button, Qt::RightButton);
        EXPECT_TRUE(opener.opened().empty());
    }
}

// A page that nothing opens is named on the status line: no opener on the
// search path, or one that ends saying that no browser took the page (3) or
// that the one it found failed (4). An opener that opened says nothing.
TEST(LinkButtons, APageThatNothingOpensIsNamedOnTheStatusLine) {
    // Only the live-mode pages are checked here.
    useMode(Mode::Live);
    for (const OpenerEnd& end : OPENER_ENDS) {
        for (const LinkCase& link : kLinks) {
            SCOPED_TRACE(std::string(end.what) + ": " + link.caption);
            // PATH points at a folder that does not exist, so the case with no opener finds none
            // on the search path.
            const ScopedEnv path("PATH", "/nonexistent");
            std::optional<StandInOpener> opener;
            // A negative status means the case installs no opener. Any other status installs one
            // that ends with that status.
            if (end.status >= 0)
                opener.emplace(end.status);
            // StatusHost keeps in shown the lines that buttons put on its status line.
            StatusHost host;
            TextButton* button = link.make(&host);
            host.show();
            click(button);
            // An installed opener is handed the page whatever status it then ends with.
            if (opener) {
                EXPECT_EQ(opener->opened(),
                          std::vector<std::string>{link.url.at(Mode::Live).toStdString()});
            }
            const QStringList said{"No web browser could open " + link.url.at(Mode::Live)};
            // An opener that opened the page leaves the status line empty. Every other ending
            // shows exactly one line naming the page.
            EXPECT_EQ(host.shown, end.opened ? QStringList{} : said);
        }
    }
}

TEST(LeaderboardsButton, HeldDownAndDoesNothingButClick) {
    StandInOpener opener;
    QWidget parent;
    auto* button = new LeaderboardsButton(&parent);
    // The held-down reference gives the look that LeaderboardsButton must keep through every event
    // below.
    auto* reference = new TextButton(&parent, "LEADERBOARDS", 0, true);
    parent.show();
    QSignalSpy clicked(button, &TextButton::clicked);
    const ClickSoundCounter sounds;
    const QImage held = shownImage(*reference);
    EXPECT_EQ(button->size(), QSize(133, 30));
    EXPECT_EQ(shownImage(*button), held);
    enter(button);
    EXPECT_EQ(shownImage(*button), held);
    press(button);
    EXPECT_EQ(shownImage(*button), held);
    release(button);
    EXPECT_EQ(shownImage(*button), held);
    // The press plays its one sound, yet the button emits no clicked and opens no page.
    EXPECT_EQ(sounds.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(opener.opened().empty());
}

}  // namespace
