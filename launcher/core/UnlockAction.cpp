#include "launcher/core/UnlockAction.h"

#include "launcher/core/LauncherCore.h"
#include "launcher/core/Settings.h"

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
    QObject::connect(
        action, &QAction::toggled, action,
        [setTouchIDEnabled = std::move(setTouchIDEnabled)](bool on) { setTouchIDEnabled(on); });
    return action;
}

// Stand-in until the saved-login glue brings the core's own: without a
// usable provider the row is unticked; a toggle stores the setting and does
// nothing more.
QAction* LauncherCore::makeUnlockAction(QObject* parent) {
    const bool checked =
        m_touchIDAvailable &&
        m_settings->value(QLatin1String(settings_keys::TOUCH_ID_ENABLED), true).toBool();
    QAction* action = launcher::makeUnlockAction(
        parent, m_options.platform, checked, m_touchIDAvailable, [this](bool on) {
            m_settings->setValue(QLatin1String(settings_keys::TOUCH_ID_ENABLED), on);
        });
    m_touchIDActions.append(action);
    return action;
}

}  // namespace launcher
