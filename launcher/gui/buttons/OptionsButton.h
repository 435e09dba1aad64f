#pragma once

#include "launcher/gui/buttons/LauncherButton.h"

namespace launcher::gui {

// "DISPLAY OPTIONS" (the caption is part of the art): a click opens the
// display-options dialog over the button's parent and returns when the
// player has closed it. No window of the launcher places one.
class OptionsButton final : public LauncherButton {
    Q_OBJECT

public:
    explicit OptionsButton(QWidget* mainFrame);

protected:
    void on_click() override;
};

}  // namespace launcher::gui
