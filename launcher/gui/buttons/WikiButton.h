#pragma once

#include "launcher/gui/buttons/LinkButton.h"

namespace launcher::gui {

// "WIKI": opens the community wiki's main page.
class WikiButton final : public LinkButton {
    Q_OBJECT

public:
    explicit WikiButton(QWidget* mainFrame);
};

}  // namespace launcher::gui
