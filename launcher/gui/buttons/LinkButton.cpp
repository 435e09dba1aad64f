/*
 * Opens the page named by a Globals member pointer on click. The parent window's status line
 * receives any message.
 */
#include "launcher/gui/buttons/LinkButton.h"

#include "launcher/gui/DesktopOpen.h"
#include "launcher/gui/buttons/ButtonHost.h"

namespace launcher::gui {

LinkButton::LinkButton(QWidget* mainFrame, const QString& caption, std::string Globals::*url)
    : TextButton(mainFrame, caption), url(url) {}

void LinkButton::on_click() {
    openOnDesktop(QUrl(QString::fromStdString(globals().*url)), this,
                  ButtonHost::statusLineOf(mainFrame));
    // Shows the normal look again after the page is opened.
    setPixmap(img_base);
}

}  // namespace launcher::gui
