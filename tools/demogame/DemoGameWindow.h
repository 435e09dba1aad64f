#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

namespace launcher::demogame {

// The demo game's window: a fixed 480 x 300 pixels, its buttons at fixed
// places, so that tests can click them at these points of the window.
inline constexpr int WINDOW_WIDTH = 480;
inline constexpr int WINDOW_HEIGHT = 300;
inline constexpr QPoint LEAVE_BUTTON_CENTER{145, 244};
inline constexpr QPoint CRASH_BUTTON_CENTER{335, 244};

// Names the game server it was given; Leave and Crash call back.
class DemoGameWindow final : public QWidget {
    Q_OBJECT

public:
    DemoGameWindow(const QString& title, const QString& gameServer, std::function<void()> onLeave,
                   std::function<void()> onCrash);
};

}  // namespace launcher::demogame
