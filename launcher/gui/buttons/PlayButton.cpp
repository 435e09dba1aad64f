/*
 * Switches the Play button between its normal looks and a switched-off state that shows the
 * pressed art in every look. Clicks reach the host's handleEnterKey() only while it is on.
 */
#include "launcher/gui/buttons/PlayButton.h"

#include "launcher/gui/buttons/ButtonHost.h"

namespace launcher::gui {

PlayButton::PlayButton(QWidget* subFrame) : LauncherButton(subFrame) {
    showEnabledLooks();
    resize(img_base.size());
}

void PlayButton::showEnabledLooks() {
    loadLooks(QStringLiteral("PLAY"));
    setPixmap(img_base);
}

void PlayButton::disable() {
    // This is the button's own flag, not LauncherButton's enabled, so presses still play the sound
    // and swap looks.
    disabled = true;
    img_base = asset(QStringLiteral("assets/PLAY_DOWN.png"));
    img_clicked = asset(QStringLiteral("assets/PLAY_DOWN.png"));
    img_over = asset(QStringLiteral("assets/PLAY_DOWN.png"));
    setPixmap(img_base);
}

void PlayButton::enable() {
    disabled = false;
    showEnabledLooks();
}

void PlayButton::on_click() {
    if (disabled)
        return;
    if (ButtonHost* target = host("handleEnterKey"))
        target->handleEnterKey();
}

}  // namespace launcher::gui
