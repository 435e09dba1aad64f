/*
 * Loads the CLOSE art and moves the close button to its spot in each of the three windows that
 * carry it. A click forwards to the parent host's shutdown(), and does nothing more when the
 * parent is no ButtonHost.
 */
#include "launcher/gui/buttons/CloseButton.h"

#include "launcher/gui/buttons/ButtonHost.h"

namespace launcher::gui {

namespace {

// The settings panel keeps its close button this far from its edges.
constexpr int kPanelInset = 12;

}  // namespace

CloseButton::CloseButton(QWidget* mainFrame) : LauncherButton(mainFrame) {
    loadLooks(QStringLiteral("CLOSE"));
    setPixmap(img_base);
    resize(img_base.size());
}

void CloseButton::place(Place where, Platform platform) {
    const bool mac = platform == Platform::Mac;
    switch (where) {
        case Place::MainWindow:
            move(mac ? QPoint(40, 25) : QPoint(933, 25));
            break;
        case Place::SettingsPanel:
            // The settings panel counts from its right edge: a panel 600 wide with a button 30
            // wide puts it at x = 600 - 30 - 12 = 558.
            move(mac ? QPoint(kPanelInset, kPanelInset)
                     : QPoint(mainFrame->width() - width() - kPanelInset, kPanelInset));
            break;
        case Place::ReleaseNotesPopup:
            move(mac ? QPoint(12, 0) : QPoint(460, 0));
            break;
    }
}

void CloseButton::on_click() {
    if (ButtonHost* target = host("shutdown"))
        target->shutdown();
}

}  // namespace launcher::gui
