// The update window: how it is built, where it sits, its setters, the drag
// with the left button, and a close by the window system.
#include "launcher/globals/globals.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/dialogs/UpdateWindow.h"
#include "tests/support/QtWait.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using launcher::gui::UpdateWindow;

TEST(UpdateWindow, IsBuiltHiddenAndEmpty) {
    UpdateWindow window;
    // Equal minimum and maximum sizes mean the window cannot be resized; the setters test later
    // checks that long text leaves this size unchanged.
    EXPECT_EQ(window.size(), QSize(520, 250));
    EXPECT_EQ(window.minimumSize(), QSize(520, 250));
    EXPECT_EQ(window.maximumSize(), QSize(520, 250));
    EXPECT_FALSE(window.isVisible());
    // The flags are compared whole, so any extra hint added to the window would fail this check,
    // not only a missing frameless flag.
    EXPECT_EQ(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.windowTitle(), launcher::WINDOW_TITLE);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.parentWidget(), nullptr);

    EXPECT_EQ(window.statusLabel()->text(), "");
    EXPECT_EQ(window.statusLabel()->geometry(), QRect(40, 128, 440, 28));
    EXPECT_EQ(window.statusLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(window.statusLabel()->font(), launcher::gui::displayFont(22));
    EXPECT_EQ(window.statusLabel()->styleSheet(), "QLabel { color: #d9b67b; }");
    // Without word wrap a long status stays on one line inside its fixed 440-pixel width instead
    // of needing more height.
    EXPECT_FALSE(window.statusLabel()->wordWrap());

    QProgressBar* bar = window.progressBar();
    // isHidden is used because the window itself is not shown yet, so isVisible would be false for
    // every child; isHidden tells that the bar was hidden on purpose.
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(90, 166, 340, 12));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->styleSheet(),
              "\nQProgressBar {\n    border: 1px solid #6E4729;\n    border-radius: 5px;\n"
              "    background-color: #000;\n}\nQProgressBar::chunk {\n    border-radius: 4px;\n"
              "    background-color: orange;\n}\n");

    EXPECT_EQ(window.detailLabel()->text(), "");
    EXPECT_EQ(window.detailLabel()->geometry(), QRect(40, 188, 440, 22));
    EXPECT_EQ(window.detailLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(window.detailLabel()->styleSheet(),
              "QLabel { font-family: Times New Roman; color: #E2DCCD; font-size: 13px; }");

    // Bottom to top: the art, the status line, the bar, the detail line.
    const QObjectList children = window.children();
    // Siblings are listed in creation order, which is also their stacking order, bottom first;
    // more children may follow, so only at least four are required.
    ASSERT_GE(children.size(), 4);
    auto* art = qobject_cast<QLabel*>(children[0]);
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->geometry(), QRect(0, 0, 520, 250));
    EXPECT_EQ(art->pixmap().size(), QSize(520, 250));
    EXPECT_EQ(children[1], window.statusLabel());
    EXPECT_EQ(children[2], window.progressBar());
    EXPECT_EQ(children[3], window.detailLabel());

    // Centred on the primary screen's available area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The expected point comes from the same function checked in CentringRoundsDown, so this only
    // checks that the window places itself with the primary screen's available area.
    EXPECT_EQ(window.pos(), UpdateWindow::centeredTopLeft(screen->availableGeometry(), {520, 250}));
}

TEST(UpdateWindow, CentringRoundsDown) {
    struct Case {
        QRect available;
        QPoint topLeft;
    };
    // Each point is the area's origin plus half the leftover space, rounded toward negative
    // infinity: 1920 wide gives (1920 - 520) / 2 = 700, an origin of 60 with 1440 wide gives 60 +
    // 460 = 520, and 519 wide gives -0.5, which becomes -1 rather than 0.
    for (const Case& c :
         {Case{{0, 0, 1920, 1040}, {700, 395}}, Case{{60, 0, 1440, 860}, {520, 305}},
          Case{{0, 0, 519, 1040}, {-1, 395}}, Case{{0, 0, 521, 251}, {0, 0}},
          Case{{-1920, 20, 1920, 1080}, {-1220, 435}}, Case{{0, 0, 100, 100}, {-210, -75}}}) {
        EXPECT_EQ(UpdateWindow::centeredTopLeft(c.available, {520, 250}), c.topLeft)
            << c.available.width() << "x" << c.available.height();
    }
}

TEST(UpdateWindow, SettersTakeEffectAtOnce) {
    UpdateWindow window;
    // Two hundred W characters are far wider than the 440-pixel label.
    const QString wide(200, QLatin1Char('W'));
    window.setStatus(wide);
    window.setDetail(QString::fromUtf8("Launcher v1.7.21  →  v1.7.22"));
    EXPECT_EQ(window.statusLabel()->text(), wide);
    EXPECT_EQ(window.detailLabel()->text(), QString::fromUtf8("Launcher v1.7.21  →  v1.7.22"));
    // A long text keeps to its bounds; the window does not grow.
    EXPECT_EQ(window.statusLabel()->geometry(), QRect(40, 128, 440, 28));
    EXPECT_EQ(window.size(), QSize(520, 250));
    window.setStatus(QString());
    EXPECT_EQ(window.statusLabel()->text(), "");

    QProgressBar* bar = window.progressBar();
    // The window is shown first, because a child only counts as visible once its window is.
    window.show();
    window.setProgressVisible(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    window.setProgress(57);
    // Showing a shown bar starts it again from 0.
    window.setProgressVisible(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    window.setProgress(57);
    window.setProgressVisible(false);
    EXPECT_FALSE(bar->isVisible());
    // Hiding keeps the last value; only showing the bar resets it to 0.
    EXPECT_EQ(bar->value(), 57);
    window.setProgressVisible(true);
    EXPECT_EQ(bar->value(), 0);

    // Out of range: the bar keeps its value.
    window.setProgress(40);
    // One past each end of 0..100 and one far beyond it; the end value 100 is accepted below.
    for (int ignored : {101, -1, 1000})
        window.setProgress(ignored);
    EXPECT_EQ(bar->value(), 40);
    window.setProgress(100);
    EXPECT_EQ(bar->value(), 100);
}

TEST(UpdateWindow, OnlyALeftPressAnywhereMovesTheWindow) {
    UpdateWindow window;
    window.show();
    // The wait lets the window be exposed with a native handle before any mouse events are sent to
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, launcher::test::FAULT_BOUND_MS));
    int moves = 0;
    // The hook takes the place of the real system move, so each move request is counted and the
    // window stays where it is.
    window.setSystemMoveForTesting([&](QWidget* moved) {
        EXPECT_EQ(moved, &window);
        ++moves;
    });
    QWidget* art = qobject_cast<QWidget*>(window.children()[0]);
    // The bar is shown so that it can take presses, since a hidden widget receives no mouse
    // events.
    window.setProgressVisible(true);
    int expected = 0;
    for (QWidget* target :
         {static_cast<QWidget*>(&window), art, static_cast<QWidget*>(window.statusLabel()),
          static_cast<QWidget*>(window.progressBar()),
          static_cast<QWidget*>(window.detailLabel())}) {
        // Each press lands at (5, 5) in the target's own coordinates; a left press on every child,
        // not only on the window itself, must add exactly one move.
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(moves, ++expected) << target->metaObject()->className();
        // Right and middle presses must leave the move count unchanged.
        for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mousePress(target, other, {}, QPoint(5, 5));
            QTest::mouseRelease(target, other, {}, QPoint(5, 5));
        }
        EXPECT_EQ(moves, expected);
    }
}

TEST(UpdateWindow, AWindowSystemCloseIsOnlyARequest) {
    UpdateWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, launcher::test::FAULT_BOUND_MS));
    QSignalSpy requested(&window, &UpdateWindow::closeRequested);
    QCloseEvent close;
    // A close event sent to the native window stands for a close from the window system; the
    // window only emits closeRequested and stays visible.
    QCoreApplication::sendEvent(window.windowHandle(), &close);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(window.isVisible());
    // The owner's own close goes through.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(requested.count(), 1);
}
