/*
 * Builds the demo game's fixed-size window: a centered title, a line naming the game server, and
 * Leave and Crash buttons whose clicks run the callbacks given to the constructor.
 */
#include "tools/demogame/DemoGameWindow.h"

#include <QLabel>
#include <QPushButton>

namespace launcher::demogame {

namespace {

// Places a 150 by 48 button so that `center` is its middle, by moving the top-left corner back
// half of each size; a center of (300, 400) puts the corner at (225, 376). The text also becomes
// the object name, so the button can be found by its label.
QPushButton* button(QWidget* parent, const QString& text, QPoint center) {
    constexpr int width = 150;
    constexpr int height = 48;
    auto* made = new QPushButton(text, parent);
    made->setObjectName(text);
    made->setGeometry(center.x() - width / 2, center.y() - height / 2, width, height);
    return made;
}

}  // namespace

DemoGameWindow::DemoGameWindow(const QString& title, const QString& gameServer,
                               std::function<void()> onLeave, std::function<void()> onCrash) {
    setWindowTitle(title);
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setStyleSheet(
        "QWidget { background-color: #1b1410; color: #d9b67b; }"
        "QPushButton { background-color: #3a2a1c; border: 2px solid #8a6a3a; border-radius: 6px;"
        " font-size: 20px; }"
        "QPushButton:pressed { background-color: #5a4028; }");

    auto* heading = new QLabel(title, this);
    heading->setGeometry(0, 40, WINDOW_WIDTH, 50);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet("font-size: 34px; font-weight: bold;");

    auto* server = new QLabel(this);
    server->setObjectName("gameServer");
    // The game server comes from outside: shown as plain text.
    server->setTextFormat(Qt::PlainText);
    // An empty server string gets a sentence of its own rather than an empty "Game server:" line.
    server->setText(gameServer.isEmpty() ? tr("No game server was given.")
                                         : tr("Game server: %1").arg(gameServer));
    server->setGeometry(20, 120, WINDOW_WIDTH - 40, 40);
    server->setAlignment(Qt::AlignCenter);
    server->setStyleSheet("font-size: 18px;");

    // Each callback is moved into its lambda, so the connection owns it; with `this` as the
    // context object, the connection ends when the window is destroyed.
    connect(button(this, tr("Leave"), LEAVE_BUTTON_CENTER), &QPushButton::clicked, this,
            [onLeave = std::move(onLeave)] { onLeave(); });
    connect(button(this, tr("Crash"), CRASH_BUTTON_CENTER), &QPushButton::clicked, this,
            [onCrash = std::move(onCrash)] { onCrash(); });
}

}  // namespace launcher::demogame
