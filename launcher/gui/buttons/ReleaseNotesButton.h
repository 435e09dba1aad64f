#pragma once

#include "launcher/gui/buttons/LinkButton.h"

namespace launcher::gui {

// "RELEASE NOTES": opens the web site's release-notes page.
class ReleaseNotesButton final : public LinkButton {
    Q_OBJECT

public:
    explicit ReleaseNotesButton(QWidget* mainFrame);
};

}  // namespace launcher::gui
