/*
 * A text button that, when clicked, opens the address held in a chosen Globals string member.
 */
#include "launcher/gui/LinkButton.h"

namespace launcher::gui {

LinkButton::LinkButton(QWidget* mainFrame, const QString& caption, std::string Globals::*url)
    : TextButton(mainFrame, caption), url(url) {}

void LinkButton::on_click() {
    // The member is read at click time, so the current value is opened.
    openURL(QString::fromStdString(globals().*url));
    setPixmap(img_base);
}

}  // namespace launcher::gui
