#pragma once

#include "launcher/globals/Platform.h"

#include <QList>
#include <QSettings>

#include <functional>
#include <memory>

class QAction;
class QMenuBar;
class QObject;

namespace launcher {

// The launcher's settings are one list of actions, made once at start-up
// with the main window as their parent. The settings panel shows each
// checkable action as a check box and any other as a button; on macOS the
// "Options" menu shows the same objects, so a change in one shows in the
// other. This is the one place where a setting is added.

// What the core does when an action is used. Each is called inside the
// click that triggered it, on the GUI thread.
struct SettingsActionHandlers {
    // Makes the unlock row (Windows Hello or Touch ID); empty where the
    // system has no unlock provider, and then the row is left out.
    std::function<QAction*(QObject* parent)> makeUnlockAction;
    std::function<void()> repairGameFiles;
    // Writes a support log that reports no game exit.
    std::function<void()> saveSupportBundle;
    std::function<void()> openLogsFolder;
};

// "Beta Launcher Updates": checked while the channel is "beta"; ticking and
// unticking write the channel at once. `settings` must outlive the action.
QAction* makeBetaUpdatesAction(QObject* parent, QSettings& settings);

QAction* makeRepairAction(QObject* parent, std::function<void()> repairGameFiles);
QAction* makeSupportBundleAction(QObject* parent, std::function<void()> saveSupportBundle);
QAction* makeLogsFolderAction(QObject* parent, std::function<void()> openLogsFolder);

// The whole list, in its order: beta updates, the unlock row where there is
// one, repair, support log, logs folder.
QList<QAction*> makeSettingsActions(QObject* parent, QSettings& settings,
                                    const SettingsActionHandlers& handlers);

// The macOS menu bar, made only when `platform` is macOS (nothing
// otherwise): "Options" with the settings actions in list order, and "Help"
// with "Velmora Support", which calls `openSupportPage`. It has no parent:
// on macOS Qt shows a parentless menu bar for all of the application's
// windows, so the caller keeps it for as long as the application runs.
std::unique_ptr<QMenuBar> setupMacMenu(Platform platform, const QList<QAction*>& settingsActions,
                                       std::function<void()> openSupportPage);

}  // namespace launcher
