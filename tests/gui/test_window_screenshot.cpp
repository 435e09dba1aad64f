// The main window on a real X server: what the server shows, grabbed from
// the screen, against the window's layout. Run under xvfb-run.
// The pictures are kept in the build's test-artifacts folder.

#include "launcher/globals/globals.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/WindowLayout.h"
#include "tests/gui/ExpectedLayout.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShownOnScreen.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace launcher::test {
namespace {

QString artifactPath(const QString& file) {
    QDir().mkpath(QStringLiteral(VELMORA_TEST_ARTIFACT_DIR));
    return QStringLiteral(VELMORA_TEST_ARTIFACT_DIR "/") + file;
}

// What the X server shows of a window (its contents read back from the
// server, not a rendering of the widget) once it has what Qt painted.
QImage shown(QWidget* window) {
    const std::optional<QImage> shot = shownOnScreen(window);
    EXPECT_TRUE(shot.has_value()) << "the screen never showed what the window paints";
    return shot.value_or(QImage());
}

bool alike(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The picture a label shows, in screen pixels: scaled to the label where it
// scales its contents (the gear), else at the picture's logical size.
QImage shownArt(const QLabel& label) {
    const QPixmap pixmap = label.pixmap();
    const QImage image = imageOf(pixmap);
    const QSize size = label.hasScaledContents()
                           ? label.size()
                           : (QSizeF(image.size()) / pixmap.devicePixelRatio()).toSize();
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
        // A steady caret: a blinking one changes the field's pixels between
        // any two pictures, whatever the test changed.
        QApplication::setCursorFlashTime(0);
        t.window()->move(120, 60);
        QSignalSpy painted(t.canvas(), &gui::SubFrame::firstPainted);
        t.show();
        ASSERT_TRUE(waitForSignals(painted));
        ASSERT_EQ(t.window()->devicePixelRatio(), 1.0);
        rows = expectedLayout(Platform::Linux, false, true);
    }

    // The table rectangles of the widgets stacked above the given row.
    std::vector<QRect> coveringRects(const char* member) const {
        std::vector<QRect> above;
        bool after = false;
        for (const ExpectedRow& row : rows) {
            if (after && row.shown)
                above.push_back(expectedRect(row, *t.widget(row.member)));
            after = after || QLatin1String(row.member) == QLatin1String(member);
        }
        return above;
    }

    // Checks that every opaque pixel of `art`, placed at `pos`, is on screen,
    // except where a widget above covers it; and, with `through`, that its
    // transparent pixels show `through` beneath. Returns how many matched.
    int expectArtAt(const QImage& shot, const char* member, const QImage& art, QPoint pos,
                    const QImage* through = nullptr) {
        const std::vector<QRect> above = coveringRects(member);
        int compared = 0;
        int wrong = 0;
        QPoint firstWrong;
        for (int y = 0; y < art.height(); ++y) {
            for (int x = 0; x < art.width(); ++x) {
                const QPoint at = pos + QPoint(x, y);
                if (std::any_of(above.begin(), above.end(),
                                [&](const QRect& r) { return r.contains(at); }))
                    continue;
                const QColor want = art.pixelColor(x, y);
                QColor expected;
                if (want.alpha() == 255)
                    expected = want;
                else if (want.alpha() == 0 && through)
                    expected = through->pixelColor(at);
                else
                    continue;
                ++compared;
                if (!alike(shot.pixelColor(at), expected) && wrong++ == 0)
                    firstWrong = at;
            }
        }
        EXPECT_GT(compared, 0) << member;
        EXPECT_EQ(wrong, 0) << member << ": " << wrong << " of " << compared
                            << " pixels differ, first at " << firstWrong.x() << ","
                            << firstWrong.y();
        return compared;
    }

    // Xvfb draws OpenGL in software, so the window holds its compositing
    // stand-in as on a player's Linux desktop.
    TestWindow t{windowEnvironment(Platform::Linux, false, gui::openGLAvailable())};
    std::vector<ExpectedRow> rows;
};

TEST_F(WindowOnScreen, HoldsAHiddenCompositingStandIn) {
    ASSERT_TRUE(gui::openGLAvailable());
    QWidget* standIn = t.widget("compositingStandIn");
    ASSERT_NE(standIn, nullptr);
    EXPECT_FALSE(standIn->isVisible());
    EXPECT_EQ(standIn->geometry(), QRect(0, 0, 0, 0));
    t.window()->hide();
    t.show();
    EXPECT_FALSE(standIn->isVisible());
    EXPECT_EQ(standIn->size(), QSize(0, 0));
}

TEST_F(WindowOnScreen, ShowsEveryPictureAtItsPlace) {
    const QImage shot = shown(t.window());
    ASSERT_EQ(shot.size(), QSize(1001, 670));
    shot.save(artifactPath("window-window-start.png"));

    // The frame over the background picture, which shows through its middle.
    const QImage background = QImage(get_path(QLatin1String(gui::DEFAULT_BACKGROUND)))
                                  .convertToFormat(QImage::Format_ARGB32);
    expectArtAt(shot, "backgroundArt", QImage(get_path("assets/BACKGROUND_ART.png")), {0, 0},
                &background);

    for (const char* member : {"loginFrame", "closeButton", "minimizeButton", "playButton",
                               "settingsButton", "websiteButton", "supportButton", "wikiButton",
                               "accountButton", "releaseNotesButton", "leaderboardsButton"}) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ExpectedRow& r) {
            return QLatin1String(r.member) == QLatin1String(member);
        });
        ASSERT_NE(row, rows.end());
        expectArtAt(shot, member, shownArt(*t.widget<QLabel>(member)), row->pos);
    }
    // The named assets, not only what the widgets show.
    expectArtAt(shot, "playButton", QImage(get_path("assets/PLAY_NORMAL.png")), {740, 242});
    expectArtAt(shot, "closeButton", QImage(get_path("assets/CLOSE_NORMAL.png")), {933, 25});
    expectArtAt(shot, "minimizeButton", QImage(get_path("assets/MINIMIZE_NORMAL.png")), {899, 25});
    expectArtAt(shot, "loginFrame", QImage(get_path("assets/LOGIN_FRAME.png")), {490, 220});
}

// Each label and field draws inside its own rectangle of the table.
struct Change {
    const char* name;
    std::function<void(TestWindow&)> apply;
    QRect within;
};

TEST_F(WindowOnScreen, DrawsEachTextInsideItsOwnPlace) {
    const std::vector<Change> changes{
        {"status line",
         [](TestWindow& w) { w.gui.changeUpdateText("Checking for launcher updates..."); },
         {369, 190, 600, 23}},
        // A second line above the first, both off the news panel's frame.
        {"long status",
         [](TestWindow& w) {
             w.gui.changeUpdateText(
                 "Support log saved to your desktop. Email it to support@velmora.example.");
         },
         {425, 166, 489, 47}},
        {"server version",
         [](TestWindow& w) { w.gui.changeServerVersion("Server v2.14.7"); },
         {40, 58, 210, 23}},
        {"saved logins",
         [](TestWindow& w) {
             w.canvas()->accountBox()->setAccounts({"Aldric", "Brynja", "Corwen"}, QString(), 5);
         },
         {515, 235, 210, 29}},
        {"username",
         [](TestWindow& w) { w.canvas()->accountBox()->setEditText("Aldric"); },
         {515, 235, 210, 29}},
        {"password",
         [](TestWindow& w) { w.canvas()->password_input()->setText("hunter22"); },
         {515, 276, 210, 29}},
        {"unlock icon",
         [](TestWindow& w) { w.canvas()->unlockAction()->setVisible(true); },
         {515, 276, 210, 29}},
        {"update ready",
         [](TestWindow& w) { w.canvas()->showLauncherUpdateReady("1.8.0"); },
         {40, 34, 210, 65}},
    };
    QImage before = shown(t.window());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(t);
        const QImage after = shown(t.window());
        const QRect area = changedArea(before, after);
        EXPECT_FALSE(area.isEmpty()) << "nothing drawn";
        EXPECT_TRUE(change.within.contains(area)) << "drawn at " << area.x() << "," << area.y()
                                                  << " " << area.width() << "x" << area.height();
        before = after;
    }
    // The arrow of the box that now lists saved logins.
    EXPECT_EQ(before.pixelColor(515 + 199, 235 + 15), gui::ARROW_COLOR);
    before.save(artifactPath("window-window-filled.png"));

    // The progress bar lies over the status line while it shows.
    t.gui.updateProgressBar(40);
    t.gui.setProgressBarEnabled(true);
    const QImage progress = shown(t.window());
    const QRect area = changedArea(before, progress);
    EXPECT_FALSE(area.isEmpty());
    EXPECT_TRUE(QRect(500, 200, 330, 30).contains(area));
    progress.save(artifactPath("window-window-progress.png"));

    // A copy with the table's rectangles outlined, to look at.
    QImage outlined = before;
    {
        QPainter painter(&outlined);
        painter.setPen(QPen(QColor(0, 255, 255), 1));
        for (const ExpectedRow& row : rows) {
            QWidget* widget = t.widget(row.member);
            if (widget->isWindow() || !row.shown)
                continue;
            QRect rect = expectedRect(row, *widget);
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
        painter.setPen(QPen(QColor(255, 0, 255), 1, Qt::DashLine));
        painter.drawRect(QRect(500, 200, 330, 30).adjusted(0, 0, -1, -1));
    }
    outlined.save(artifactPath("window-window-outlined.png"));
}

TEST_F(WindowOnScreen, OpenAccountListDrawsItsRows) {
    gui::AccountComboBox* box = t.canvas()->accountBox();
    box->setAccounts({"Aldric", "Brynja", "Corwen & Co", "Dagny", "Eirik"}, QString("Aldric"), 5);
    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, launcher::test::FAULT_BOUND_MS));
    const QImage list = shown(popup);
    list.save(artifactPath("window-account-list.png"));
    // The separator's line, 6 pixels in from the row's edges.
    QAbstractItemView* view = box->view();
    const QRect separator = view->visualRect(box->model()->index(5, 0));
    const QPoint inPopup = view->viewport()->mapTo(popup, separator.topLeft());
    EXPECT_TRUE(alike(list.pixelColor(inPopup + QPoint(10, 3)), gui::DIVIDER_COLOR));
    EXPECT_FALSE(alike(list.pixelColor(inPopup + QPoint(10, 1)), gui::DIVIDER_COLOR));
    box->hidePopup();
}

}  // namespace
}  // namespace launcher::test
