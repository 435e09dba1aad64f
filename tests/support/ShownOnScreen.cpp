/*
 * Polls until the window as grabbed from the screen equals Qt's own rendering of it, with both
 * turned into ARGB32 so that the comparison goes pixel by pixel.
 */
#include "tests/support/ShownOnScreen.h"

#include "tests/support/QtWait.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace launcher::test {

namespace {

QImage argb(const QPixmap& picture) {
    return picture.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

std::optional<QImage> shownOnScreen(QWidget* window, std::chrono::milliseconds timeout) {
    QImage shown;
    if (!waitUntil(
            [&] {
                // The grab is taken again each round, so the picture returned is the one that
                // matched.
                shown = argb(window->screen()->grabWindow(window->winId()));
                return shown == argb(window->grab());
            },
            timeout))
        return std::nullopt;
    return shown;
}

}  // namespace launcher::test
