/*
 * Builds the account link button, which opens the URL_ACCOUNT address from globals().
 */
#include "launcher/gui/buttons/AccountButton.h"

namespace launcher::gui {

AccountButton::AccountButton(QWidget* mainFrame)
    : LinkButton(mainFrame, QStringLiteral("MANAGE ACCOUNT"), &Globals::URL_ACCOUNT) {}

}  // namespace launcher::gui
