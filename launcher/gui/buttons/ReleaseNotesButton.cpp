/*
 * Builds the release-notes link button, which opens the URL_RELEASE_NOTES address from globals().
 */
#include "launcher/gui/buttons/ReleaseNotesButton.h"

namespace launcher::gui {

ReleaseNotesButton::ReleaseNotesButton(QWidget* mainFrame)
    : LinkButton(mainFrame, QStringLiteral("RELEASE NOTES"), &Globals::URL_RELEASE_NOTES) {}

}  // namespace launcher::gui
