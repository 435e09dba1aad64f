/*
 * Loads the MINIMIZE art, places the button beside the close button, and forwards clicks to the
 * host's minimize().
 */
#include "launcher/gui/buttons/MinimizeButton.h"

#include "launcher/gui/buttons/ButtonHost.h"

namespace launcher::gui {

MinimizeButton::MinimizeButton(QWidget* mainFrame) : LauncherButton(mainFrame) {
    loadLooks(QStringLiteral("MINIMIZE"));
    setPixmap(img_base);
    resize(img_base.size());
}

void MinimizeButton::place(Platform platform) {
    move(platform == Platform::Mac ? QPoint(74, 25) : QPoint(899, 25));
}

void MinimizeButton::on_click() {
    if (ButtonHost* target = host("minimize"))
        target->minimize();
    // Runs after minimize() returns and replaces the hover look that the release just set.
    setPixmap(img_base);
}

}  // namespace launcher::gui
