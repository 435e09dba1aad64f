#pragma once

#include <QImage>

#include <chrono>
#include <optional>

class QWidget;

namespace launcher::test {

// What the X server shows of `window`, once it shows what Qt paints there
// now: grabbed from the screen until the picture is the window's own
// rendering, since the server draws a paint some time after the widgets
// made it. Nothing when that does not come within `timeout`, which only a
// fault reaches. The picture is ARGB32, so that equal pixels compare equal.
std::optional<QImage> shownOnScreen(QWidget* window,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace launcher::test
