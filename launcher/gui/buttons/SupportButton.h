#pragma once

#include "launcher/gui/buttons/LinkButton.h"

namespace launcher::gui {

// "SUPPORT": opens the web site's help page.
class SupportButton final : public LinkButton {
    Q_OBJECT

public:
    explicit SupportButton(QWidget* mainFrame);
};

}  // namespace launcher::gui
