#pragma once

#include "launcher/core/SavedLogins.h"
#include "launcher/core/UnlockProvider.h"
#include "launcher/globals/Platform.h"

#include <QApplication>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QAction;
class QMenuBar;

namespace launcher {

namespace patcher {
class LauncherPatcherThread;
}

class EarlyManifestFetch;
class TestEnvironment;
class UpdateCheckThread;
class UpdateDownloadThread;

// After the start-up update check begins, the main window shows at the
// latest after this long.
inline constexpr int STARTUP_UPDATE_GRACE_MS = 700;
// From initialize() to the health mark.
inline constexpr int HEALTHY_AFTER_MS = 1500;
// Between showing a window and closing the one it replaces.
inline constexpr int WINDOW_HANDOFF_MS = 1000;

// What the core takes from the process. Tests force another platform (the
// unlock provider, its texts and Windows's software drawing follow it), a
// font list and an unlock provider of their own.
struct CoreOptions {
    using UnlockProviderFactory = std::function<std::unique_ptr<UnlockProvider>(
        Platform platform, std::function<quintptr()> windowHandle)>;

    Platform platform = CURRENT_PLATFORM;
    // Names in the built-in resource tree.
    QStringList fontFiles = defaultFontFiles();
    UnlockProviderFactory makeUnlockProvider = launcher::makeUnlockProvider;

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
// The operations keep one order, by what they serve: construction and the
// saved-login glue of the login form, start-up, launcher update control,
// first paint, quit, health mark, settings actions, patch control, the
// status line, login, the game, shut-down. Operations of features still to
// come go into their place in that order; the ones that stand in for them
// until then say so.
class LauncherCore final : public QApplication {
    Q_OBJECT

public:
    explicit LauncherCore(CoreOptions options = {});
    ~LauncherCore() override;

    // What the tests look at.
    Platform platform() const { return m_options.platform; }
    UnlockProvider* touchID() const { return m_touchID.get(); }
    const QString& unlockName() const { return m_unlockName; }
    bool touchIDBiometric() const { return m_touchIDBiometric; }
    bool touchIDAvailable() const { return m_touchIDAvailable; }
    bool touchIDChecked() const { return m_touchIDChecked; }
    QSettings& settings() const { return *m_settings; }
    SavedLogins& savedLogins() { return *m_savedLogins; }
    const std::shared_ptr<EarlyManifestFetch>& earlyManifestFetch() const {
        return m_earlyManifestFetch;
    }
    // Set by the entry routine before initialize(); nothing when no early
    // fetch was started.
    void setEarlyManifestFetch(std::shared_ptr<EarlyManifestFetch> fetch);

    // Saved-login glue of the login form.
    void checkTouchIDAvailability();

    // Start-up: once, after construction and before the event loop.
    void initialize();

    // Health mark.
    void markHealthy();

public slots:
    // Unlock login (stand-in: the unlock answer is dropped until the unlock
    // login exists).
    void handleTouchIDResult(bool verified);

    // Quit.
    void handleAboutToQuit();

private:
    // Steps that must come before the QApplication base exists: the first
    // log line, the rendering variables, the test-environment banner and the
    // shared OpenGL contexts. Returns the base's argument count, 1: the
    // program name alone, so that Qt reads none of the player's options.
    static int& _prepareApplication(const CoreOptions& options);
    static char** _applicationArguments();

    const CoreOptions m_options;

    // Patch control.
    std::unique_ptr<patcher::LauncherPatcherThread> m_patch_thread;

    // Settings and saved logins.
    std::unique_ptr<QSettings> m_settings;
    std::optional<SavedLogins> m_savedLogins;
    std::optional<QString> m_autofilledAccount;
    std::optional<QString> m_touchIDAccount;
    std::optional<QString> m_touchIDUsername;
    // (the saved account the field held, the status line's text)
    std::optional<std::pair<std::optional<QString>, QString>> m_addingAccount;
    std::optional<QString> m_saveLoginBlockedStatus;

    // The unlock provider: none on systems without one.
    std::unique_ptr<UnlockProvider> m_touchID;
    QString m_unlockName;
    bool m_touchIDBiometric = false;
    bool m_touchIDAvailable = false;
    bool m_touchIDChecked = false;
    QList<QAction*> m_touchIDActions;

    QMenuBar* m_macMenuBar = nullptr;

    // Launcher self-update.
    std::unique_ptr<UpdateCheckThread> m_updateCheckThread;
    std::unique_ptr<UpdateDownloadThread> m_updateDownloadThread;
    std::optional<QVariantMap> m_pendingUpdate;
    std::shared_ptr<EarlyManifestFetch> m_earlyManifestFetch;
    std::optional<QVariantMap> m_readyUpdate;
    bool m_updateInProgress = false;
    bool m_launcherUpdateBlocked = false;
};

}  // namespace launcher
