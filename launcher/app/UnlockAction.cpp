/*
 * Creates the checkable settings action for unlocking saved logins, labelled Windows Hello on
 * Windows and Touch ID on every other platform, and forwards each change of its tick to the
 * caller's callback.
 */
#include "launcher/app/UnlockAction.h"

#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Settings.h"

#include <QAction>

#include <utility>

namespace launcher {

QAction* makeUnlockAction(QObject* parent, Platform platform, bool checked, bool enabled,
                          std::function<void(bool)> setTouchIDEnabled) {
    auto* action = new QAction(platform == Platform::Windows
                                   ? QStringLiteral("Use Windows Hello for Saved Logins")
                                   : QStringLiteral("Use Touch ID for Saved Login"),
                               parent);
    action->setCheckable(true);
    // Set before connecting, so that building the action stores nothing.
    action->setChecked(checked);
    action->setEnabled(enabled);
    // Connected to toggled, so a later setChecked from code that changes the state also reaches
    // the callback, not only a click.
    QObject::connect(
        action, &QAction::toggled, action,
        [setTouchIDEnabled = std::move(setTouchIDEnabled)](bool on) { setTouchIDEnabled(on); });
    return action;
}

}  // namespace launcher
