#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/gui/buttons/LauncherButton.h"

namespace launcher::gui {

// The main window's minimise button: a click calls minimize() on its host.
class MinimizeButton final : public LauncherButton {
    Q_OBJECT

public:
    explicit MinimizeButton(QWidget* mainFrame);

    // Moves the button to its place on the main window's canvas, beside the
    // close button: top left on macOS, top right elsewhere.
    void place(Platform platform = CURRENT_PLATFORM);

protected:
    // Ends on the normal look, which is what the restored window shows.
    void on_click() override;
};

}  // namespace launcher::gui
