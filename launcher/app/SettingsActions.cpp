/*
 * Builds the QAction objects that make up the launcher's settings and, on macOS only, a menu bar
 * that shows them. Each plain action forwards its click to a handler from the caller, while the
 * beta action reads and writes the update channel through the given QSettings. makeSettingsActions
 * fixes the list order, and setupMacMenu puts that same list under Options, so both views share
 * checked state.
 */
#include "launcher/app/SettingsActions.h"

#include "launcher/update/UpdateSettings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace launcher {

namespace {

// A plain action whose `triggered` runs `handler`. The flag that triggered
// carries is dropped: the support log must not take it for an exit code.
QAction* makePlainAction(QObject* parent, const char* text, std::function<void()> handler) {
    // Owned by `parent` through Qt's object tree; the caller only gets a raw pointer.
    auto* action = new QAction(QString::fromLatin1(text), parent);
    // The action itself is the context object, so the connection ends when the action is
    // destroyed.
    QObject::connect(action, &QAction::triggered, action,
                     [handler = std::move(handler)] { handler(); });
    return action;
}

}  // namespace

QAction* makeBetaUpdatesAction(QObject* parent, QSettings& settings) {
    auto* action = new QAction(QStringLiteral("Beta Launcher Updates"), parent);
    action->setCheckable(true);
    // Before connecting, so that building the action writes nothing.
    action->setChecked(updateChannel(settings) == QLatin1String("beta"));
    // `settings` is captured by reference, which is why it must outlive the action; toggled fires
    // both on ticking and unticking.
    QObject::connect(action, &QAction::toggled, action,
                     [&settings](bool enabled) { setBetaUpdates(settings, enabled); });
    return action;
}

QAction* makeRepairAction(QObject* parent, std::function<void()> repairGameFiles) {
    return makePlainAction(parent, "Repair Game Files...", std::move(repairGameFiles));
}

QAction* makeSupportBundleAction(QObject* parent, std::function<void()> saveSupportBundle) {
    return makePlainAction(parent, "Save Support Log...", std::move(saveSupportBundle));
}

QAction* makeLogsFolderAction(QObject* parent, std::function<void()> openLogsFolder) {
    return makePlainAction(parent, "Open Logs Folder", std::move(openLogsFolder));
}

QList<QAction*> makeSettingsActions(QObject* parent, QSettings& settings,
                                    const SettingsActionHandlers& handlers) {
    QList<QAction*> actions{makeBetaUpdatesAction(parent, settings)};
    // An empty makeUnlockAction leaves the row out, so the list then holds four actions instead of
    // five.
    if (handlers.makeUnlockAction)
        actions.append(handlers.makeUnlockAction(parent));
    actions.append(makeRepairAction(parent, handlers.repairGameFiles));
    actions.append(makeSupportBundleAction(parent, handlers.saveSupportBundle));
    actions.append(makeLogsFolderAction(parent, handlers.openLogsFolder));
    return actions;
}

std::unique_ptr<QMenuBar> setupMacMenu(Platform platform, const QList<QAction*>& settingsActions,
                                       std::function<void()> openSupportPage) {
    // Other platforms get a null pointer, so callers must check it before use.
    if (platform != Platform::Mac)
        return nullptr;
    auto menuBar = std::make_unique<QMenuBar>();
    QMenu* options = menuBar->addMenu(QStringLiteral("Options"));
    options->addActions(settingsActions);
    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    // Parented to the menu bar, so it is deleted together with it.
    auto* support = new QAction(QStringLiteral("Velmora Support"), menuBar.get());
    QObject::connect(support, &QAction::triggered, support,
                     [openSupportPage = std::move(openSupportPage)] { openSupportPage(); });
    help->addAction(support);
    return menuBar;
}

}  // namespace launcher
