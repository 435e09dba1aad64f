#include "launcher/gui/WindowDrag.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <deque>
#include <vector>

namespace launcher::test {
namespace {

// One pointer event. Positions are global, relative to where the drag
// starts, so a step says where the cursor is on the screen whatever the
// window has done meanwhile.
struct Step {
    enum Kind { Press, Release, Move, Leave } kind;
    QPoint at;
    Qt::MouseButton button = Qt::LeftButton;
};

struct DragCase {
    const char* name;
    QPoint start;             // canvas pixels of the first step's origin
    std::deque<bool> grants;  // the window system's answers to successive left presses
    std::vector<Step> steps;
    QPoint travel;  // how far the window must have moved
    bool dragging;  // isMouseMoving at the end
    int asks;       // left presses that reached the canvas and asked the system
};

// Sends the steps through the window as the window system would deliver
// them, so Qt routes each to the widget under the cursor and on to the
// canvas where that widget leaves it.
class CanvasDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(CanvasDrag, MovesTheWindowByHandWhereTheSystemRefuses) {
    const DragCase c = GetParam();
    TestWindow t;
    t.show();
    gui::MainFrame* window = t.window();
    QWindow* native = window->windowHandle();
    std::deque<bool> grants = c.grants;
    int asked = 0;
    t.canvas()->setSystemMoveForTesting([&](QWidget* widget) {
        EXPECT_EQ(widget, t.canvas());
        ++asked;
        if (grants.empty())
            return false;
        const bool granted = grants.front();
        grants.pop_front();
        return granted;
    });
    const QPoint origin = window->pos();
    const QPoint startGlobal = window->mapToGlobal(c.start);
    for (const Step& step : c.steps) {
        const QPoint local = startGlobal + step.at - window->pos();
        switch (step.kind) {
            case Step::Press:
                QTest::mousePress(native, step.button, {}, local);
                break;
            case Step::Release:
                QTest::mouseRelease(native, step.button, {}, local);
                break;
            case Step::Move:
                QTest::mouseMove(native, local);
                break;
            case Step::Leave: {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(t.canvas(), &leave);
                break;
            }
        }
    }
    EXPECT_EQ(window->pos() - origin, c.travel);
    EXPECT_EQ(t.canvas()->isMouseMoving(), c.dragging);
    EXPECT_EQ(asked, c.asks);
    // Leave no button held for the next test's pointer.
    QTest::mouseRelease(native, Qt::LeftButton, {}, QPoint(1, 1));
}

using S = Step;
constexpr QPoint OPEN_FRAME{700, 400};  // on the background, no control there
constexpr Qt::MouseButton RIGHT = Qt::RightButton;

INSTANTIATE_TEST_SUITE_P(
    Sequences, CanvasDrag,
    ::testing::Values(
        DragCase{"left_drag_follows_the_cursor",
                 OPEN_FRAME,
                 {},
                 {{S::Press, {0, 0}}, {S::Move, {10, 5}}, {S::Move, {13, 3}}, {S::Move, {-4, 20}}},
                 {-4, 20},
                 true,
                 1},
        DragCase{"release_ends_it",
                 OPEN_FRAME,
                 {},
                 {{S::Press, {0, 0}}, {S::Move, {5, 5}}, {S::Release, {5, 5}}, {S::Move, {40, 40}}},
                 {5, 5},
                 false,
                 1},
        DragCase{"leave_ends_it_until_the_next_press",
                 OPEN_FRAME,
                 {},
                 {{S::Press, {0, 0}},
                  {S::Move, {5, 0}},
                  {S::Leave, {}},
                  {S::Move, {30, 30}},
                  {S::Release, {30, 30}},
                  {S::Press, {30, 30}},
                  {S::Move, {32, 31}}},
                 {7, 1},
                 true,
                 2},
        DragCase{"right_press_starts_nothing",
                 OPEN_FRAME,
                 {},
                 {{S::Press, {0, 0}, RIGHT}, {S::Move, {10, 10}}, {S::Release, {10, 10}, RIGHT}},
                 {0, 0},
                 false,
                 0},
        DragCase{"right_release_ends_nothing",
                 OPEN_FRAME,
                 {},
                 {{S::Press, {0, 0}},
                  {S::Press, {0, 0}, RIGHT},
                  {S::Release, {0, 0}, RIGHT},
                  {S::Move, {7, 7}}},
                 {7, 7},
                 true,
                 1},
        DragCase{"hover_never_moves",
                 OPEN_FRAME,
                 {},
                 {{S::Move, {3, 3}}, {S::Move, {20, 9}}, {S::Release, {20, 9}}, {S::Move, {1, 1}}},
                 {0, 0},
                 false,
                 0},
        DragCase{"press_on_a_label_drags",
                 {500, 200},  // on the status line
                 {},
                 {{S::Press, {0, 0}}, {S::Move, {6, -2}}},
                 {6, -2},
                 true,
                 1},
        DragCase{"press_on_the_login_frame_drags",
                 {500, 310},
                 {},
                 {{S::Press, {0, 0}}, {S::Move, {-3, 4}}},
                 {-3, 4},
                 true,
                 1},
        DragCase{"press_in_a_field_does_not",
                 {600, 290},  // the password field
                 {},
                 {{S::Press, {0, 0}}, {S::Move, {9, 9}}},
                 {0, 0},
                 false,
                 0},
        DragCase{"granted_system_move_leaves_it_to_the_system",
                 OPEN_FRAME,
                 {true},
                 {{S::Press, {0, 0}}, {S::Move, {10, 10}}, {S::Move, {20, 5}}},
                 {0, 0},
                 false,
                 1},
        // A system move granted in the middle of a manual drag ends the manual one.
        DragCase{"granted_press_ends_a_manual_drag",
                 OPEN_FRAME,
                 {false, true},
                 {{S::Press, {0, 0}}, {S::Move, {4, 4}}, {S::Press, {4, 4}}, {S::Move, {30, 30}}},
                 {4, 4},
                 false,
                 2}),
    caseName);

TEST(CanvasDragState, RemembersTheCursorOfTheLastStep) {
    TestWindow t;
    t.show();
    QWindow* native = t.window()->windowHandle();
    EXPECT_FALSE(t.canvas()->lastMousePos().has_value());
    QTest::mousePress(native, Qt::LeftButton, {}, OPEN_FRAME);
    const QPoint pressed = t.window()->mapToGlobal(OPEN_FRAME);
    EXPECT_EQ(t.canvas()->lastMousePos(), pressed);
    QTest::mouseMove(native, OPEN_FRAME + QPoint(3, 2));
    EXPECT_EQ(t.canvas()->lastMousePos(), pressed + QPoint(3, 2));
    QTest::mouseRelease(native, Qt::LeftButton, {}, OPEN_FRAME);
    EXPECT_EQ(t.canvas()->lastMousePos(), pressed + QPoint(3, 2)) << "kept after the drag";
}

TEST(StartSystemMove, RefusedWithoutANativeWindowOrSupport) {
    QWidget never;
    QWidget child(&never);
    EXPECT_FALSE(gui::startSystemMove(&child));
    EXPECT_EQ(never.windowHandle(), nullptr);

    // The offscreen platform, like plain Xvfb, offers no system move.
    TestWindow t;
    t.show();
    const QPoint before = t.window()->pos();
    EXPECT_FALSE(gui::startSystemMove(t.canvas()));
    EXPECT_EQ(t.window()->pos(), before);
}

}  // namespace
}  // namespace launcher::test
