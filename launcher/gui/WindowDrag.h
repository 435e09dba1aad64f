#pragma once

#include <QPoint>

#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

namespace launcher::gui {

// Asks the window system to move the top-level window that holds `widget`
// interactively, as it moves its own windows (which also gets a move between
// monitors of different scale right). False when the window has no native
// window yet or the system offers no such move.
bool startSystemMove(QWidget* widget);

// Moving a frameless window by dragging `canvas` with the left button: the
// window system's own move where it grants one, otherwise by hand, moving
// the window that holds the canvas (the canvas itself when it is one) by
// the cursor's travel until the left button is released or the cursor
// leaves the canvas.
class WindowDrag final {
public:
    using SystemMove = std::function<bool(QWidget*)>;

    explicit WindowDrag(QWidget* canvas, SystemMove systemMove = startSystemMove);

    void press(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    void release(const QMouseEvent& event);
    void leave();

    bool isMouseMoving() const { return m_isMouseMoving; }
    std::optional<QPoint> lastMousePos() const { return m_lastMousePos; }

    // Test seam: the system move is refused by Xvfb and the offscreen
    // platform, so tests stand in for a system that grants it.
    void setSystemMoveForTesting(SystemMove systemMove);

private:
    QWidget* const m_canvas;
    SystemMove m_systemMove;
    bool m_isMouseMoving = false;
    std::optional<QPoint> m_lastMousePos;  // global, whole pixels
};

}  // namespace launcher::gui
