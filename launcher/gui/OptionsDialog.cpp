/*
 * A frameless dialog that runs modally within its constructor and closes once a press and release
 * land on it.
 */
#include "launcher/gui/OptionsDialog.h"

#include <QMouseEvent>

namespace launcher::gui {

OptionsDialog::OptionsDialog(QWidget* mainFrame) : QDialog(mainFrame, Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("Display Options"));
    setFixedSize(220, 200);
    exec();
}

void OptionsDialog::on_click() {
    close();
}

void OptionsDialog::mousePressEvent(QMouseEvent*) {
    pressed = true;
}

void OptionsDialog::mouseReleaseEvent(QMouseEvent*) {
    // A release without a press first keeps it open.
    if (pressed)
        on_click();
    pressed = false;
}

}  // namespace launcher::gui
