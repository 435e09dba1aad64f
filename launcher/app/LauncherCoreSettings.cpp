// LauncherCore's update settings, settings actions and macOS menu bar. The
// work itself is done over the core's settings store by UpdateSettings and
// SettingsActions; the core gives them its store and its handlers.
#include "launcher/app/LauncherCore.h"
#include "launcher/app/SettingsActions.h"
#include "launcher/update/UpdateSettings.h"

#include <QAction>
#include <QMenuBar>

namespace launcher {

// ---- Launcher update settings ----

QString LauncherCore::updateChannel() const {
    return launcher::updateChannel(*m_settings);
}

void LauncherCore::setBetaUpdates(bool enabled) {
    launcher::setBetaUpdates(*m_settings, enabled);
}

QAction* LauncherCore::makeBetaUpdatesAction(QObject* parent) {
    return launcher::makeBetaUpdatesAction(parent, *m_settings);
}

QString LauncherCore::installId() {
    return launcher::installId(*m_settings);
}

QStringList LauncherCore::skippedVersions() const {
    return launcher::skippedVersions(*m_settings);
}

void LauncherCore::skipVersion(const QString& version) {
    launcher::skipVersion(*m_settings, version);
}

// ---- Settings actions and the macOS menu ----

void LauncherCore::setupMacMenu() {
    m_macMenuBar = launcher::setupMacMenu(m_options.platform, m_settingsActions,
                                          [this] { openSupportPage(); });
}

QList<QAction*> LauncherCore::makeSettingsActions(QWidget* parent) {
    SettingsActionHandlers handlers;
    if (m_touchID)
        handlers.makeUnlockAction = [this](QObject* owner) { return makeUnlockAction(owner); };
    handlers.repairGameFiles = [this] { repairGameFiles(); };
    handlers.saveSupportBundle = [this] { saveSupportBundle(); };
    handlers.openLogsFolder = [this] { openLogsFolder(); };
    return launcher::makeSettingsActions(parent, *m_settings, handlers);
}

}  // namespace launcher
