/*
 * Gives LinkButton the caption "WEBSITE" and a pointer to Globals::URL_WEBSITE.
 */
#include "launcher/gui/buttons/WebsiteButton.h"

namespace launcher::gui {

WebsiteButton::WebsiteButton(QWidget* mainFrame)
    : LinkButton(mainFrame, QStringLiteral("WEBSITE"), &Globals::URL_WEBSITE) {}

}  // namespace launcher::gui
