// Texts of the main window that must be read whole: each stays inside its
// place on the canvas and off the frame art, as the window draws it.
#include "launcher/globals/globals.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/WindowLayout.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/TextButton.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

namespace launcher::test {
namespace {

// Where the frame art lies, in canvas pixels: the news panel's frame and the
// inside of the window's outer frame.
const QRect NEWS_FRAME{47, 140, 372, 406};
const QRect FRAME_INSIDE{16, 68, 969, 498};

// The canvas as the window draws it.
QImage drawn(const TestWindow& t) {
    return imageOf(t.canvas()->grab());
}

QRect inCanvas(const QWidget& widget, const QRectF& rect) {
    return rect.translated(widget.pos()).toAlignedRect();
}

struct StatusCase {
    const char* name;
    const char* text;
    int lines;     // as drawn
    bool smaller;  // in a smaller font than the status line's own
    bool whole = true;
};

class LongStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LongStatus, IsDrawnWholeInsideTheStatusArea) {
    const StatusCase c = GetParam();
    TestWindow t;
    gui::FittedLabel* label = t.canvas()->updatesLabel();
    const QImage before = drawn(t);
    // Asked before it is shown, as when a text is made to fit.
    EXPECT_EQ(label->fitsWhole(QString::fromUtf8(c.text)), c.whole);
    t.gui.changeUpdateText(QString::fromUtf8(c.text));
    const QImage after = drawn(t);

    // The area lines may take: off the news panel, inside the frame.
    const QRect area = inCanvas(*label, label->textArea());
    EXPECT_FALSE(area.intersects(NEWS_FRAME));
    EXPECT_TRUE(FRAME_INSIDE.contains(area));

    const gui::FittedText fitted = label->fitted();
    EXPECT_EQ(fitted.lines.size(), c.lines);
    // The display font's 17 px, shrunk no further than 12 px.
    EXPECT_EQ(fitted.font.pixelSize() < 17, c.smaller);
    EXPECT_GE(fitted.font.pixelSize(), 12);
    // Every character is drawn: only the blanks the lines broke at go. Past
    // what even the smallest font holds, the start is kept and marked cut.
    const QString shown = fitted.lines.join(QString()).remove(QLatin1Char(' '));
    const QString text = QString::fromUtf8(c.text).remove(QLatin1Char(' '));
    if (c.whole) {
        EXPECT_EQ(shown, text);
    } else {
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
    }
    QRect lines;
    for (const QRectF& line : label->lineRects()) {
        EXPECT_TRUE(withinEnds(*label, line))
            << "line " << line.left() << " to " << line.right() << ", area "
            << label->textArea().left() << " to " << label->textArea().right();
        lines |= inCanvas(*label, line);
    }
    // What was drawn lies within the lines, and so inside the area.
    const QRect changed = changedArea(before, after);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(lines.adjusted(-1, -1, 1, 1).contains(changed))
        << "drawn at " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
        << changed.height();
    EXPECT_TRUE(area.contains(changed));
    // A one-line text stands where the status line always stood.
    if (c.lines == 1) {
        EXPECT_TRUE(QRect(369, 190, 600, 23).contains(changed));
    }
}

// The launcher's own longest texts, and one longer than any, as a server's.
INSTANTIATE_TEST_SUITE_P(
    Texts, LongStatus,
    ::testing::Values(
        StatusCase{"short", "Log in and click Play to download the latest game files.", 1, false},
        StatusCase{"support_log",
                   "Support log saved to your desktop. Email it to support@velmora.example.", 2,
                   false},
        StatusCase{"unusual_location",
                   "Ye are logging in from a different location than usual. Please check yer "
                   "email to verify your identity.",
                   2, false},
        StatusCase{"blocked_update",
                   "Launcher v1.8.0 is required and couldn't be installed. Click Play to retry.", 2,
                   false},
        StatusCase{"store_full",
                   "Can't save more than 5 logins: forget one in the list to save this one.", 2,
                   false},
        StatusCase{"server_message",
                   "Yer account is held while the realm's wardens look into a report against "
                   "it. Write to them from the address ye registered with.",
                   2, true},
        StatusCase{"beyond_any_font",
                   "Yer account is held while the realm's wardens look into a report against "
                   "it. Write to the wardens from the address ye registered with, name the day "
                   "ye last played and the realm ye played in, and wait for their answer.",
                   2, true, false},
        StatusCase{"one_long_word",
                   "Unreachable:https://download.velmora.example/linux2/data/"
                   "a-very-long-file-name-without-any-blanks-in-it.bin",
                   2, true}),
    caseName);

// The drawn pixels of `widget` on the canvas: the canvas with it shown
// against the canvas with it hidden.
QRect drawnArea(TestWindow& t, QWidget* widget) {
    widget->show();
    const QImage with = drawn(t);
    widget->hide();
    const QImage without = drawn(t);
    widget->show();
    return changedArea(without, with);
}

// Inside the login frame's rim, which is 9 pixels wide on the right.
TEST(LoginFrame, SaveLoginStaysOffTheRim) {
    TestWindow t;
    const QRect frame = t.widget("loginFrame")->geometry();
    const QRect box = drawnArea(t, t.canvas()->rememberMe());
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.right(), frame.right() - 9 - 3) << "ends at " << box.right();
    EXPECT_GE(box.left(), frame.left() + 9);
}

// Each caption keeps off both ends of its plate.
TEST(LinkButtons, CaptionsKeepOffThePlatesEnds) {
    TestWindow t;
    for (const char* name : {"websiteButton", "supportButton", "wikiButton", "accountButton",
                             "releaseNotesButton", "leaderboardsButton"}) {
        SCOPED_TRACE(name);
        auto* button = t.widget<QLabel>(name);
        const QImage look = imageOf(button->pixmap());
        const gui::TextButton blank(nullptr, QString(), button->width(),
                                    name == std::string("leaderboardsButton"));
        const QImage plate = imageOf(blank.pixmap());
        const QRect caption = changedArea(plate, look);
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_GE(caption.left(), 6) << caption.left();
        EXPECT_LE(caption.right(), look.width() - 1 - 6) << caption.right();
    }
}

// The percentage stands beside the bar, not on it, up to "100%".
TEST(ProgressBar, ItsTextStandsBesideTheBar) {
    TestWindow t;
    gui::DownloadProgressBar* bar = t.canvas()->getDownloadProgressBar();
    bar->show();
    bar->setValue(100);
    bar->setTextVisible(false);
    const QImage plain = imageOf(bar->grab());
    bar->setTextVisible(true);
    const QImage withText = imageOf(bar->grab());
    const QRect text = changedArea(plain, withText);
    ASSERT_FALSE(text.isEmpty());
    // The bar: where the full chunk's orange is drawn.
    QRect chunk;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixelColor(x, y) == QColor("orange"))
                chunk |= QRect(x, y, 1, 1);
    ASSERT_FALSE(chunk.isEmpty());
    EXPECT_GE(text.left(), chunk.right() + 4)
        << "text from " << text.left() << ", bar to " << chunk.right();
    EXPECT_LE(text.right(), bar->width() - 1);
}

// The version labels stand on the wood of the frame's top-left corner,
// which ends at x 258, also with a test domain and a downloaded update.
TEST(VersionLabels, StayOnTheWood) {
    TestWindow t(windowEnvironment(Platform::Linux, true));
    t.gui.changeServerVersion("Server v2.14.7");
    t.canvas()->showLauncherUpdateReady("1.8.0");
    for (gui::FittedLabel* label :
         {t.canvas()->launcherVersionLabel(), t.canvas()->gameserverVersionLabel()}) {
        const QRect area = drawnArea(t, label);
        ASSERT_FALSE(area.isEmpty());
        EXPECT_LE(area.right(), 258 - 4) << label->objectName().toStdString();
        EXPECT_GE(area.top(), 15) << label->objectName().toStdString();
        EXPECT_LE(area.bottom(), 103) << label->objectName().toStdString();
    }
    // The two labels' lines do not run into each other.
    EXPECT_LE(drawnArea(t, t.canvas()->gameserverVersionLabel()).bottom(),
              drawnArea(t, t.canvas()->launcherVersionLabel()).top() + 2);
}

}  // namespace
}  // namespace launcher::test
