/*
 * Shows the login frame artwork as a label sized exactly to its picture.
 */
#include "launcher/gui/LoginFrame.h"

#include "launcher/globals/globals.h"

namespace launcher::gui {

LoginFrame::LoginFrame(QWidget* mainFrame)
    : QLabel(mainFrame), img_base(get_path(QStringLiteral("assets/LOGIN_FRAME.png"))) {
    setPixmap(img_base);
    resize(img_base.size());
}

}  // namespace launcher::gui
