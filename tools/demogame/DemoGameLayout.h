#pragma once

#include <QPoint>

namespace launcher::demogame {

// The demo game's window is a fixed 480 x 300 pixels with its buttons at
// fixed places, so that tests can click them at these points of the window.
inline constexpr int WINDOW_WIDTH = 480;
inline constexpr int WINDOW_HEIGHT = 300;
inline constexpr QPoint LEAVE_BUTTON_CENTER{145, 244};
inline constexpr QPoint CRASH_BUTTON_CENTER{335, 244};

}  // namespace launcher::demogame
