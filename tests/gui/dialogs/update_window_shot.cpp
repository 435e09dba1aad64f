// Shows the update window on a real X server (run it under Xvfb) as the core
// fills it during an install, grabs what the server shows and writes it as
// update-window.png to look at. It checks that the screen shows the frame
// art, the status text over it and the progress bar's chunk. Exit code 0
// when the picture was written and every check passed.
//
//   gui_update_window_shot OUTPUT_FOLDER

#include "launcher/globals/globals.h"
#include "launcher/gui/dialogs/UpdateWindow.h"

#include "tests/gui/GuiTest.h"
#include "tests/support/PlainTestProgram.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShownOnScreen.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <optional>

using launcher::gui::UpdateWindow;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += ok ? 0 : 1;
}

bool orange(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) < 200 && qBlue(pixel) < 60;
}

}  // namespace

int main(int argc, char** argv) {
    const launcher::test::PlainTestProgram program;
    if (argc != 2) {
        std::fputs("usage: gui_update_window_shot OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    if (!launcher::test::setUpGuiTests())
        return 1;

    UpdateWindow window;
    window.setStatus(QStringLiteral("Installing launcher 1.7.22..."));
    window.setDetail(QString::fromUtf8("Launcher v1.7.21  →  v1.7.22"));
    window.setProgressVisible(true);
    window.setProgress(60);
    window.show();
    window.raise();
    check(QTest::qWaitForWindowExposed(&window, launcher::test::FAULT_BOUND_MS),
          "the window is exposed");

    // The server draws what Qt painted some time after the paint.
    const std::optional<QImage> onScreen = launcher::test::shownOnScreen(&window);
    check(onScreen.has_value(), "the screen shows the window as Qt painted it");
    const QImage shown = onScreen.value_or(QImage()).convertToFormat(QImage::Format_RGB32);
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).filePath("update-window.png");
    check(shown.save(file, "PNG"), "the picture is written");
    check(shown.size() == QSize(520, 250), "the window is 520 x 250 on screen");

    // The bar's chunk covers 60 % of its 340 pixels from x = 90.
    const int barY = 166 + 6;
    check(orange(shown.pixel(90 + 100, barY)), "the chunk is orange at 30 %");
    check(!orange(shown.pixel(90 + 300, barY)), "the bar is empty at 90 %");

    // The status text: pixels of the display colour inside its line.
    int textPixels = 0;
    const QRgb display = qRgb(0xd9, 0xb6, 0x7b);
    for (int y = 128; y < 156; ++y)
        for (int x = 40; x < 480; ++x) {
            const QRgb p = shown.pixel(x, y);
            if (std::abs(qRed(p) - qRed(display)) < 30 &&
                std::abs(qGreen(p) - qGreen(display)) < 30 &&
                std::abs(qBlue(p) - qBlue(display)) < 30)
                ++textPixels;
        }
    check(textPixels > 100, "the status line shows text in the display colour");

    // The frame art where no child lies: as the art draws it.
    const QImage art = QPixmap(launcher::get_path(QStringLiteral("assets/UPDATE_FRAME.png")))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
    int artMatches = 0;
    int artOpaque = 0;
    for (int y = 20; y < 120; y += 7)
        for (int x = 20; x < 500; x += 11) {
            const QRgb a = art.pixel(x, y);
            if (qAlpha(a) != 255)
                continue;
            ++artOpaque;
            const QRgb p = shown.pixel(x, y);
            if (std::abs(qRed(p) - qRed(a)) < 8 && std::abs(qGreen(p) - qGreen(a)) < 8 &&
                std::abs(qBlue(p) - qBlue(a)) < 8)
                ++artMatches;
        }
    check(artOpaque > 0 && artMatches == artOpaque, "the screen shows the frame art unscaled");
    return failures == 0 ? 0 : 1;
}
