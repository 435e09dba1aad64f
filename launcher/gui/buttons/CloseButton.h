#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/gui/buttons/LauncherButton.h"

namespace launcher::gui {

// The close button of every frameless window of the launcher: a click calls
// shutdown() on its host, the parent it was made in, which gives it its own
// meaning (the main window quits, a dialog closes).
class CloseButton final : public LauncherButton {
    Q_OBJECT

public:
    // The windows that carry a close button, each with its own place for it.
    enum class Place { MainWindow, SettingsPanel, ReleaseNotesPopup };

    explicit CloseButton(QWidget* mainFrame);

    // Moves the button to its place in its host: macOS keeps window buttons
    // at the top left, every other system at the top right. The settings
    // panel counts from its own right edge, so size it first.
    void place(Place where, Platform platform = CURRENT_PLATFORM);

protected:
    void on_click() override;
};

}  // namespace launcher::gui
