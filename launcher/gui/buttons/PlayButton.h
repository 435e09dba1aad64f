#pragma once

#include "launcher/gui/buttons/LauncherButton.h"

namespace launcher::gui {

// The Play button of the login form: a click calls its host's
// handleEnterKey(), the form's submit routine. disable() and enable() switch
// it off and on; switched off it shows its pressed art in every look and a
// click submits nothing (the click sound still plays). Only its own click is
// gated: the Enter key in the login fields reaches the host directly.
class PlayButton final : public LauncherButton {
    Q_OBJECT

public:
    explicit PlayButton(QWidget* subFrame);

    void disable();
    void enable();
    bool isDisabled() const { return disabled; }

protected:
    void on_click() override;

private:
    void showEnabledLooks();

    // Judged at the release, so a press held across disable() submits nothing.
    bool disabled = false;
};

}  // namespace launcher::gui
