/*
 * Gives LinkButton the caption "WIKI" and a pointer to Globals::URL_PLAYERS_GUIDE.
 */
#include "launcher/gui/buttons/WikiButton.h"

namespace launcher::gui {

WikiButton::WikiButton(QWidget* mainFrame)
    : LinkButton(mainFrame, QStringLiteral("WIKI"), &Globals::URL_PLAYERS_GUIDE) {}

}  // namespace launcher::gui
