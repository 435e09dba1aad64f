#include "launcher/gui/buttons/OptionsButton.h"

#include "launcher/gui/dialogs/OptionsDialog.h"

namespace launcher::gui {

OptionsButton::OptionsButton(QWidget* mainFrame) : LauncherButton(mainFrame) {
    loadLooks(QStringLiteral("OPTIONS"));
    setPixmap(img_base);
    resize(img_base.size());
}

void OptionsButton::on_click() {
    setPixmap(img_base);
    // The dialog runs modally inside its construction. On the stack, so it
    // goes when it has closed instead of piling up under the parent.
    OptionsDialog dialog(mainFrame);
}

}  // namespace launcher::gui
