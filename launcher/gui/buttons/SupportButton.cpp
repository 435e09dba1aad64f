/*
 * Gives LinkButton the caption "SUPPORT" and a pointer to Globals::URL_SUPPORT.
 */
#include "launcher/gui/buttons/SupportButton.h"

namespace launcher::gui {

SupportButton::SupportButton(QWidget* mainFrame)
    : LinkButton(mainFrame, QStringLiteral("SUPPORT"), &Globals::URL_SUPPORT) {}

}  // namespace launcher::gui
