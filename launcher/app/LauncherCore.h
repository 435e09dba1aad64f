#pragma once

#include "launcher/app/UpdateServices.h"
#include "launcher/globals/Platform.h"
#include "launcher/gui/LauncherCoreInterface.h"
#include "launcher/logins/SavedLogins.h"
#include "launcher/logins/UnlockProvider.h"
#include "launcher/play/PatchControl.h"
#include "launcher/play/PlaySeams.h"

#include <QApplication>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class QAction;
class QEvent;
class QMenuBar;
class QUrl;
class QWidget;

namespace launcher {

namespace gui {
class LauncherGUI;
class UpdateWindow;
}  // namespace gui
namespace patcher {
class LauncherPatcherThread;
}

class EarlyManifestFetch;
class GameMonitorThread;
class GameProcess;
class LoginThread;
class TestEnvironment;
class UpdateCheckThread;
class UpdateDownloadThread;
class UpdateInstallThread;

// How long the end of the event loop waits for the click sound to load.
inline constexpr int CLICK_SOUND_WAIT_MS = 2000;

// What the core takes from the process. Tests force another platform (the
// unlock provider, its texts, the window's layout and Windows's software
// drawing follow it) and a font list of their own.
struct CoreOptions {
    Platform platform = CURRENT_PLATFORM;
    // Names in the built-in resource tree.
    QStringList fontFiles = defaultFontFiles();
    // Makes the unlock provider of `platform` (tests give a scripted one).
    std::function<std::unique_ptr<UnlockProvider>(Platform, std::function<quintptr()>)>
        unlockProvider = makeUnlockProvider;
    // Starts the early manifest fetch (the entry routine's; nothing: none
    // runs). Called by construction once the process environment is final
    // (after Windows's drawing variables), so that no change to it can race
    // the fetch's thread.
    std::function<std::shared_ptr<EarlyManifestFetch>()> startEarlyManifestFetch;

    static QStringList defaultFontFiles();
};

// The line that tells which servers a test environment has put in place.
std::string testEnvironmentBanner(const TestEnvironment& environment, const std::string& loginUrl,
                                  const std::string& downloadHost);

// The launcher's one application object and its hub: it owns the window,
// the settings store, the saved logins, the unlock provider and the worker
// threads, and everything of it runs on the GUI thread. Construction builds
// the window hidden; initialize() wires it up and starts the first work.
//
// The operations keep one order, by what they serve: construction, the
// saved-login glue of the login form, start-up, launcher update control,
// first paint, quit, health mark, settings actions, the support page, the
// unlock login, the status line, patch control, login, the game and
// shut-down. A new operation goes into its place in that order. They are
// defined in LauncherCore.cpp and, by capability, LauncherCoreLogins.cpp,
// LauncherCorePlay.cpp, LauncherCoreSettings.cpp and LauncherCoreUpdate.cpp.
class LauncherCore final : public QApplication, public gui::LauncherCoreInterface {
    Q_OBJECT

public:
    explicit LauncherCore(CoreOptions options = {});
    ~LauncherCore() override;

    // What the entry routine and the tests reach.
    gui::LauncherGUI* gui() const { return m_gui.get(); }
    UnlockProvider* touchID() const { return m_touchID.get(); }
    const QString& unlockName() const { return m_unlockName; }
    bool touchIDBiometric() const { return m_touchIDBiometric; }
    bool touchIDAvailable() const { return m_touchIDAvailable; }
    bool touchIDChecked() const { return m_touchIDChecked; }
    QSettings& settings() const { return *m_settings; }
    SavedLogins& savedLogins() { return *m_savedLogins; }
    // The current patcher thread; none before the first run, or when a
    // test's scripted thread runs.
    patcher::LauncherPatcherThread* patchThread() const;
    PatchControl& patchControl() const { return *m_patchControl; }
    LoginThread* loginThread() const { return m_loginThread.get(); }
    const std::shared_ptr<GameProcess>& gameProcess() const { return m_gameProcess; }
    GameMonitorThread* gameMonitorThread() const { return m_gameMonitorThread.get(); }
    // What tests put in place of the clock, the login service, the patcher
    // thread, the Desktop and the Dock; set before initialize().
    PlaySeams& playSeams() { return m_playSeams; }
    // Started by construction through CoreOptions, or set by a test before
    // initialize(); nothing when no early fetch was started.
    void setEarlyManifestFetch(std::shared_ptr<EarlyManifestFetch> fetch);

    // Saved-login glue of the login form (LauncherCoreLogins.cpp): a saved
    // account fills in its password and leaving it clears it again; with
    // unlocking on, the field stays empty under the unlock placeholder.
    bool isTouchIDEnabled() const;
    void setTouchIDEnabled(bool enabled);
    void checkTouchIDAvailability();
    void refillSavedPassword();
    QAction* makeUnlockAction(QObject* parent);
    void updatePasswordPlaceholder();
    void loadCredentials();
    void refreshSavedLogins();
    void updateSaveLoginAvailability();
    void handleAccountChanged(const QString& text);
    void setRememberMeChecked(bool checked);
    void handleAddAccount(const QString& previous);
    void cancelAddAccount();
    void forgetSavedLogin(const QString& username);
    const std::optional<QString>& autofilledAccount() const { return m_autofilledAccount; }
    bool addingAccount() const { return m_addingAccount.has_value(); }
    const QList<QAction*>& touchIDActions() const { return m_touchIDActions; }

    // Start-up: once, after construction and before the event loop.
    void initialize();

    // Launcher update control: the check, the window the player sees while
    // it runs, and the blocked state after a required update failed.
    void startLauncherUpdateCheck(bool startup = false);
    void showUpdateStatus(const QString& text);
    void showUpdateProgress(int percent);
    void showUpdateProgressVisible(bool visible);
    void openUpdateWindow(const QString& status, const QString& detail = {});
    void showLauncherWindow();
    void handleRequiredUpdateFound(const QVariantMap& info);
    void handleUpdateCheckFinished(const QVariantMap& result);
    void blockForRequiredUpdate(const QString& version);
    // The install of a required update in the update window, the background
    // download of an optional one and its quiet install as the launcher
    // closes.
    void installLauncherUpdate(const QVariantMap& result);
    void handleUpdateInstallFinished(const QString& outcome, const QString& message);
    void startBackgroundUpdateDownload(const QVariantMap& result);
    void handleBackgroundUpdateDownloaded(const QString& path);
    void setReadyUpdate(const QVariantMap& update);
    void installReadyUpdateOnExit();

    gui::UpdateWindow* updateWindow() const { return m_updateWindow.get(); }
    UpdateCheckThread* updateCheckThread() const { return m_updateCheckThread.get(); }
    UpdateInstallThread* updateInstallThread() const { return m_updateInstallThread.get(); }
    UpdateDownloadThread* updateDownloadThread() const { return m_updateDownloadThread.get(); }
    bool updateInProgress() const { return m_updateInProgress; }
    bool launcherUpdateBlocked() const { return m_launcherUpdateBlocked; }
    const std::optional<QVariantMap>& pendingUpdate() const { return m_pendingUpdate; }
    const std::optional<QVariantMap>& readyUpdate() const { return m_readyUpdate; }
    // Test seam: scripted threads, answered boxes, shorter timers. Before
    // initialize().
    void setUpdateServicesForTesting(UpdateServices services);

    // Work that waits for the main window's first paint.
    void handleFirstPaint();

    // The event loop has ended: the workers are stopped once more and a
    // ready update installs.
    void handleAboutToQuit();

    // Health mark, and the clean-up of older versions after it.
    void markHealthy();
    void cleanupPreviousLauncher();

    // Launcher update settings (LauncherCoreSettings.cpp).
    QString updateChannel() const;
    void setBetaUpdates(bool enabled);
    QAction* makeBetaUpdatesAction(QObject* parent);
    QString installId();
    QStringList skippedVersions() const;
    void skipVersion(const QString& version);

    // Settings actions and the macOS menu (LauncherCoreSettings.cpp; the
    // plain actions are made by SettingsActions with the core's handlers).
    // The menu bar exists on macOS only, from initialize() on.
    void setupMacMenu();
    QList<QAction*> makeSettingsActions(QWidget* parent);
    QMenuBar* macMenuBar() const { return m_macMenuBar.get(); }

    // Asks, then examines every game file again and downloads what is
    // damaged or missing.
    void repairGameFiles();

    void openSupportPage();

    // Unlock login (LauncherCoreLogins.cpp): Play with a blank password
    // unlocks the saved password; unticking "Save Login?" forgets the login.
    bool tryTouchIDLogin(const QString& username) override;
    void handleTouchIDResult(bool verified);
    void handleRememberMeToggle(int state);
    // Test seam: sees the username and password that an unlock hands to
    // handleLogin, just before the call.
    void setUnlockLoginObserverForTesting(
        std::function<void(const QString& username, const QString& password)> observer);
    // Test seam: a required launcher update that failed to install.
    void setLauncherUpdateBlockedForTesting(bool blocked) { m_launcherUpdateBlocked = blocked; }

    // The status line of the main window.
    void changeUpdateText(const QString& text);

    // Patch control: the rules live in PatchControl, which receives the
    // threads' reports; the core makes each thread with its window
    // connections.
    void startPatcher(const QString& distribution = {}, bool repair = false,
                      const QString& token = {});
    const QString& patchState() const { return m_patchControl->patchState(); }

    // Login.
    void handleLogin(const QString& username, const QString& password,
                     const std::optional<QString>& gtoken) override;
    void handleLoginResponse(const QVariant& response);
    void handleLoginSuccess(const QString& username, const QString& password,
                            const QVariantMap& response);

    // The game.
    bool isGameRunning() const;
    void handleOpenGame(const QVariantMap& response, const QString& distribution);
    void handleGameExit(std::int64_t code);
    void saveSupportBundle(const std::optional<std::int64_t>& exitCode = std::nullopt);
    void openLogsFolder();
    // Test seam: the game that counts as the launcher's.
    void setGameProcessForTesting(std::shared_ptr<GameProcess> game);

    // Shut-down: refused while an update installs; every quit comes here.
    void stopBackgroundThreads();
    void shutdown() override;

    QList<QAction*> settingsActions() const override { return m_settingsActions; }

protected:
    // A quit that bypasses shutdown() (the macOS Quit) is sent through it.
    bool event(QEvent* event) override;

private:
    // Steps that must come before the QApplication base exists: the first
    // log line, the rendering variables, the test-environment banner and the
    // shared OpenGL contexts. Returns the base's argument count, 1: the
    // program name alone, so that Qt reads none of the player's options.
    static int& _prepareApplication(const CoreOptions& options);
    static char** _applicationArguments();
    // Qt 6.4 deadlocks at the process's exit while the click sound still
    // loads (its sample cache waits for its loader under a lock that the
    // loader needs): a bounded wait for the load to end.
    void _waitForClickSound();
    // Ticks or unticks every unlock action without it counting as a click.
    void _setUnlockActionsChecked(bool checked);
    // Unticks "Save Login?" and tells the player why nothing was saved.
    void _showLoginNotSaved(SavedLogins::SaveFailure failure);
    // forgetSavedLogin: the names whose password stayed in the store.
    QStringList _forgetSavedLogin(const QString& username);
    // Why a login was not saved, or the names whose password a forget left
    // in the store.
    using SavedLoginNotice = std::variant<SavedLogins::SaveFailure, QStringList>;
    // The notice's text after `before` (if any), the names in it shortened
    // until the whole text fits the status line.
    QString _savedLoginNoticeText(const QString& before, const SavedLoginNotice& notice) const;
    // The answers of the two kinds of unlock prompt.
    void _answerUnlockLogin(bool verified);
    void _answerSwitchOff(bool verified);
    // Makes a patcher thread for the request, with its connections, not
    // started.
    QThread* _launchPatcherThread(const PatchRequest& request);
    // The logs folder, an absolute path.
    QString _logsFolder() const;
    // Opens a page or folder on the desktop; the status line says so when
    // nothing could.
    void _openOnDesktop(const QUrl& url);
    // Whether a signal comes from a check thread that a newer one replaced.
    bool _fromReplacedCheck() const;
    void _closeHandedOffWindow(gui::UpdateWindow* window);
    // The installers that the clean-up must leave.
    std::vector<std::string> _keptInstallers() const;

    const CoreOptions m_options;

    std::unique_ptr<gui::LauncherGUI> m_gui;

    PlaySeams m_playSeams;

    // Patch control: the patch state and the patcher threads.
    std::unique_ptr<PatchControl> m_patchControl;
    // Login: the worker and the (username, password) of the login in flight.
    std::unique_ptr<LoginThread> m_loginThread;
    std::optional<std::pair<QString, QString>> m_loginCredentials;
    // The game that the launcher started last, and its watch.
    std::shared_ptr<GameProcess> m_gameProcess;
    std::unique_ptr<GameMonitorThread> m_gameMonitorThread;

    // Settings and saved logins.
    std::unique_ptr<QSettings> m_settings;
    std::optional<SavedLogins> m_savedLogins;
    std::optional<QString> m_autofilledAccount;
    std::optional<QString> m_touchIDAccount;
    std::optional<QString> m_touchIDUsername;
    // (the saved account the field held, the status line's text)
    std::optional<std::pair<std::optional<QString>, QString>> m_addingAccount;
    std::optional<QString> m_saveLoginBlockedStatus;
    // What the last login's save or forget could not do, as told on the
    // status line: the patch run and the game's start take the line at
    // once, so it is told again when the launcher comes back after the game.
    std::optional<SavedLoginNotice> m_savedLoginNotice;
    // "Save Login?" was unticked by the launcher because a save failed, not
    // by the player: an unticked box then asks for no forget.
    bool m_rememberMeUntickedBySaveFailure = false;
    // What the open unlock prompt was asked for, so that its answer goes to
    // that request: a login (touchIDAccount, touchIDUsername) or switching
    // unlocking off.
    enum class UnlockRequest { None, Login, SwitchOff };
    UnlockRequest m_unlockRequest = UnlockRequest::None;
    std::function<void(const QString&, const QString&)> m_unlockLoginObserver;

    // The unlock provider: none on systems without one.
    std::unique_ptr<UnlockProvider> m_touchID;
    QString m_unlockName;
    bool m_touchIDBiometric = false;
    bool m_touchIDAvailable = false;
    bool m_touchIDChecked = false;
    QList<QAction*> m_touchIDActions;

    std::unique_ptr<QMenuBar> m_macMenuBar;

    // Launcher self-update.
    UpdateServices m_updateServices = UpdateServices::real();
    std::unique_ptr<UpdateCheckThread> m_updateCheckThread;
    // Checks replaced while still finishing: kept until they end.
    std::vector<std::unique_ptr<UpdateCheckThread>> m_replacedCheckThreads;
    std::unique_ptr<UpdateInstallThread> m_updateInstallThread;
    std::unique_ptr<UpdateDownloadThread> m_updateDownloadThread;
    std::optional<QVariantMap> m_pendingUpdate;
    std::shared_ptr<EarlyManifestFetch> m_earlyManifestFetch;
    std::optional<QVariantMap> m_readyUpdate;
    bool m_updateInProgress = false;
    bool m_launcherUpdateBlocked = false;
    std::unique_ptr<gui::UpdateWindow> m_updateWindow;
    // Handed off to the main window, closed a moment later.
    std::vector<std::unique_ptr<gui::UpdateWindow>> m_closingUpdateWindows;
    // Set once a quit goes ahead: no new work starts from then on.
    bool m_quitting = false;

    // Made by initialize().
    QList<QAction*> m_settingsActions;
};

}  // namespace launcher
