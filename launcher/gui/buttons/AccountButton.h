#pragma once

#include "launcher/gui/buttons/LinkButton.h"

namespace launcher::gui {

// "MANAGE ACCOUNT": opens the web site's account page.
class AccountButton final : public LinkButton {
    Q_OBJECT

public:
    explicit AccountButton(QWidget* mainFrame);
};

}  // namespace launcher::gui
