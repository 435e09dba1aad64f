#include "launcher/gui/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace launcher::gui {

bool startSystemMove(QWidget* widget) {
    QWindow* native = widget->window()->windowHandle();
    return native != nullptr && native->startSystemMove();
}

WindowDrag::WindowDrag(QWidget* canvas, SystemMove systemMove)
    : m_canvas(canvas), m_systemMove(std::move(systemMove)) {}

void WindowDrag::press(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton)
        return;
    // A granted move also ends a manual drag: with the flag left set, the
    // hover moves after the system's move would drag the window by hand.
    if (m_systemMove(m_canvas)) {
        m_isMouseMoving = false;
        return;
    }
    m_lastMousePos = event.globalPosition().toPoint();
    m_isMouseMoving = true;
}

void WindowDrag::move(const QMouseEvent& event) {
    if (!m_isMouseMoving)
        return;
    const QPoint pos = event.globalPosition().toPoint();
    QWidget* window = m_canvas->window();
    window->move(window->pos() + pos - *m_lastMousePos);
    m_lastMousePos = pos;
}

void WindowDrag::release(const QMouseEvent& event) {
    if (event.button() == Qt::LeftButton)
        m_isMouseMoving = false;
}

void WindowDrag::leave() {
    m_isMouseMoving = false;
}

void WindowDrag::setSystemMoveForTesting(SystemMove systemMove) {
    m_systemMove = std::move(systemMove);
}

}  // namespace launcher::gui
