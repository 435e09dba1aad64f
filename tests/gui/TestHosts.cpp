/*
 * Builds the test hosts: the canvas is a child label of a frameless window, both sized 1001 x 670,
 * and its shutdown and minimize act on that window.
 */
#include "tests/gui/TestHosts.h"

namespace launcher::test {

TestCanvas::TestCanvas(QWidget* window) : QLabel(window), window(window) {
    resize(1001, 670);
}

void TestCanvas::shutdown() {
    window->close();
    ++coreShutdowns;
}

void TestCanvas::minimize() {
    window->setWindowState(Qt::WindowMinimized);
}

TestMainWindow::TestMainWindow() : canvas(new TestCanvas(&window)) {
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(1001, 670);
}

TestDialogHost::TestDialogHost(QWidget* parent, int width, int height)
    : QDialog(parent, Qt::FramelessWindowHint) {
    setFixedSize(width, height);
}

}  // namespace launcher::test
