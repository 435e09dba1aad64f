#pragma once

#include "launcher/gui/buttons/LinkButton.h"

namespace launcher::gui {

// "WEBSITE": opens the web site's home page.
class WebsiteButton final : public LinkButton {
    Q_OBJECT

public:
    explicit WebsiteButton(QWidget* mainFrame);
};

}  // namespace launcher::gui
