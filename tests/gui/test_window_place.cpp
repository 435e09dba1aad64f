// The main window under a window manager, as on a player's desktop: hidden
// while the game runs and shown again, it stands where it stood. Each run
// starts its own X server with openbox on it.
#include "tests/gui/DisplayTestMain.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/QtWait.h"
#include "tests/support/WebEngineEnvironment.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <functional>

namespace launcher::test {
namespace {

XvfbDisplay* display = nullptr;

// Where the window manager has the window, once it has held that place for
// half a second.
QPoint settledPlace(QWidget* window) {
    QPoint last = window->pos();
    int still = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            QTest::qWait(50);
            const QPoint now = window->pos();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 10;
        },
        std::chrono::seconds(10)))
        << "the window manager keeps moving the window";
    return last;
}

// Hidden until the X server no longer shows it, then, after `whileHidden`,
// shown again.
void hideAndShow(TestWindow& t, const std::function<void()>& whileHidden = {}) {
    const std::string id = std::to_string(t.window()->winId());
    t.window()->hide();
    ASSERT_TRUE(waitUntil([&] { return !display->isVisible(id); }));
    if (whileHidden)
        whileHidden();
    t.show();
}

TEST(WindowPlace, ComesBackWhereTheWindowManagerPutIt) {
    TestWindow t;
    t.show();
    const QPoint placed = settledPlace(t.window());
    // The game's window opens while the launcher is hidden and takes the
    // free place: a window placed anew would go around it.
    QWidget game;
    game.resize(480, 300);
    hideAndShow(t, [&] {
        game.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&game, launcher::test::FAULT_BOUND_MS));
        settledPlace(&game);
    });
    EXPECT_EQ(settledPlace(t.window()), placed);
}

// A drag hands the move to the window manager (a system move), so the
// window itself never asks for the place it ends at.
TEST(WindowPlace, ComesBackWhereThePlayerDraggedIt) {
    TestWindow t;
    t.show();
    settledPlace(t.window());
    ASSERT_TRUE(display->moveWindow(std::to_string(t.window()->winId()), QPoint(203, 91)));
    ASSERT_TRUE(waitUntil([&] { return t.window()->pos() == QPoint(203, 91); }));
    hideAndShow(t);
    EXPECT_EQ(settledPlace(t.window()), QPoint(203, 91));
}

}  // namespace
}  // namespace launcher::test

int main(int argc, char** argv) {
    const launcher::test::TestProgram program;
    launcher::test::presetWebEngineEnvironment();
    return launcher::test::runOnOwnDisplay(
        program, argc, argv, launcher::test::XvfbDisplay::Desktop::WithWindowManager,
        "no X server with a window manager",
        [](launcher::test::XvfbDisplay& server) { launcher::test::display = &server; });
}
