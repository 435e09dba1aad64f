/*
 * The application object's own steps, from before its QApplication base exists to shut-down. The
 * base's constructor arguments come from _prepareApplication, so rendering and OpenGL settings are
 * in place first; the body then loads fonts, builds the hidden window, the patch control, the
 * settings, saved logins and the unlock provider. initialize() must follow construction: it wires
 * the login form, starts the health timer and the update check, and waits for the first paint
 * before the background, news, click sound and unlock check. m_quitting is shared by shutdown(),
 * handleAboutToQuit() and event(): once it is set, a Quit event no longer goes back through
 * shutdown().
 */
#include "launcher/app/LauncherCore.h"

#include "launcher/app/SoftwareRendering.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/BackgroundImageLoader.h"
#include "launcher/gui/DesktopOpen.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/dialogs/UpdateWindow.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/platform/ProcessEnd.h"
#include "launcher/play/GameMonitorThread.h"
#include "launcher/play/GameProcess.h"
#include "launcher/play/LoginThread.h"
#include "launcher/play/PatchControl.h"
#include "launcher/update/EarlyManifestFetch.h"
#include "launcher/update/HealthFile.h"
#include "launcher/update/UpdateCheckThread.h"
#include "launcher/update/UpdateDownloadThread.h"
#include "launcher/update/UpdateInstallThread.h"
#include "launcher/update/UpdateLocations.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QMenuBar>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace launcher {

// Each entry of DISPLAY_FONT_FILES, read as Latin-1; this is the default of
// CoreOptions::fontFiles.
QStringList CoreOptions::defaultFontFiles() {
    QStringList files;
    for (const char* file : DISPLAY_FONT_FILES)
        files << QString::fromLatin1(file);
    return files;
}

// For example, an environment with a CA bundle and no update key ends "CA bundle yes; extra update
// key no".
std::string testEnvironmentBanner(const TestEnvironment& environment, const std::string& loginUrl,
                                  const std::string& downloadHost) {
    return ":LauncherCore: TEST ENVIRONMENT " + environment.domain +
           " (test-environment.json): servers " + loginUrl + ", " + downloadHost + "; CA bundle " +
           (environment.ca_bundle ? "yes" : "no") + "; extra update key " +
           (environment.update_public_key ? "yes" : "no");
}

// Runs as the argument of the base's constructor, so Qt::AA_ShareOpenGLContexts is set before any
// application object exists, which Qt requires of that attribute.
int& LauncherCore::_prepareApplication(const CoreOptions& options) {
    logLine(":LauncherCore: Initializing...");
    if (options.platform == Platform::Windows)
        useSoftwareRendering();
    if (const auto& environment = globals().TEST_ENVIRONMENT)
        logLine(testEnvironmentBanner(*environment, globals().URL_LOGIN, download_host()));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt keeps references to both for the life of the application.
    static int argc = 1;
    return argc;
}

char** LauncherCore::_applicationArguments() {
    // Static storage so that the array outlives this call; one name and the null terminator,
    // matching the argument count of 1.
    static char programName[] = "MORVALauncher";
    static char* argv[] = {programName, nullptr};
    return argv;
}

LauncherCore::LauncherCore(CoreOptions options)
    : QApplication(_prepareApplication(options), _applicationArguments()),
      m_options(std::move(options)) {
    // With an empty option m_earlyManifestFetch stays null until a test calls
    // setEarlyManifestFetch.
    if (m_options.startEarlyManifestFetch)
        m_earlyManifestFetch = m_options.startEarlyManifestFetch();

    for (const QString& file : m_options.fontFiles) {
        // A font that fails to load (-1) is only logged; start-up goes on with the others.
        if (QFontDatabase::addApplicationFont(get_path(file)) == -1)
            logLine(":LauncherCore: Could not load " + file.toStdString());
    }
    // Before the saved-login store takes its backend.
    selectKeyringBackend();

    gui::WindowEnvironment window =
        gui::WindowEnvironment::current(QString::fromStdString(updater::data_dir()));
    // The forced platform of the options replaces the detected one, so tests shape the window's
    // layout too.
    window.platform = m_options.platform;
    m_gui = std::make_unique<gui::LauncherGUI>(this, window);

    // Through the seams, read at each use, so that tests may set them after
    // construction.
    m_patchControl = std::make_unique<PatchControl>(
        [this](const PatchRequest& request) { return _launchPatcherThread(request); },
        [this](const QVariantMap& response, const QString& distribution) {
            handleOpenGame(response, distribution);
        },
        [this] {
            // Falls back to PatchControl's monotonic clock whenever no test clock is set.
            return m_playSeams.clock ? m_playSeams.clock() : PatchControl::monotonicSeconds();
        });

    // The saved logins are opened from this settings store, so it must exist first.
    m_settings = launcherSettings();
    m_savedLogins.emplace(openSavedLogins(*m_settings));

    // The handle of the window a prompt opens over, read when it opens.
    m_touchID = m_options.unlockProvider(m_options.platform,
                                         [this] { return quintptr(m_gui->mainFrame()->winId()); });
    // Chosen by platform alone: every platform other than Windows gets "Touch ID", even without a
    // provider.
    m_unlockName = m_options.platform == Platform::Windows ? QStringLiteral("Windows Hello")
                                                           : QStringLiteral("Touch ID");
    m_touchIDBiometric = m_options.platform == Platform::Mac;
    // Only the presence of a provider; checkTouchIDAvailability runs later, after the first paint.
    m_touchIDAvailable = m_touchID != nullptr;
    if (m_touchID)
        connect(m_touchID.get(), &UnlockProvider::finished, this,
                &LauncherCore::handleTouchIDResult);

    // Runs after shutdown() too; stopBackgroundThreads then finds the stopped workers not running
    // and waits for none.
    connect(this, &QCoreApplication::aboutToQuit, this, &LauncherCore::handleAboutToQuit);
    // Closing a window never ends the launcher by itself: every quit goes
    // through shutdown(), which refuses one while an update installs.
    setQuitOnLastWindowClosed(false);
}

// Members go in reverse order: the workers (each asked to stop and waited
// for) before the window they report to.
LauncherCore::~LauncherCore() = default;

void LauncherCore::setEarlyManifestFetch(std::shared_ptr<EarlyManifestFetch> fetch) {
    m_earlyManifestFetch = std::move(fetch);
}

// ---- Start-up ----

void LauncherCore::initialize() {
    gui::SubFrame* subframe = m_gui->mainFrame()->subframe();
    connect(subframe->rememberMe(), &QCheckBox::stateChanged, this,
            &LauncherCore::handleRememberMeToggle);
    connect(subframe->accountBox(), &QComboBox::currentTextChanged, this,
            &LauncherCore::handleAccountChanged);
    connect(subframe->accountBox(), &gui::AccountComboBox::forgetRequested, this,
            &LauncherCore::forgetSavedLogin);
    connect(subframe->accountBox(), &gui::AccountComboBox::addAccountRequested, this,
            &LauncherCore::handleAddAccount);
    connect(subframe->accountBox(), &gui::AccountComboBox::escapePressed, this,
            &LauncherCore::cancelAddAccount);
    // Construction leaves the window hidden, so no first paint can come before this connection.
    connect(subframe, &gui::SubFrame::firstPainted, this, &LauncherCore::handleFirstPaint);

    loadCredentials();
    m_settingsActions = makeSettingsActions(m_gui->mainFrame());
    if (m_touchID)
        updatePasswordPlaceholder();
    if (m_options.platform == Platform::Mac)
        setupMacMenu();
    // Counted from initialize(), not from the first paint.
    QTimer::singleShot(m_updateServices.timings.healthyAfterMs, this, &LauncherCore::markHealthy);
    startLauncherUpdateCheck(true);
}

// ---- Launcher update control: LauncherCoreUpdate.cpp ----

// ---- First paint ----

void LauncherCore::handleFirstPaint() {
    gui::SubFrame* subframe = m_gui->mainFrame()->subframe();
    // Zero-delay timers put each step on a later pass of the event loop, so the first paint's
    // handler returns at once.
    QTimer::singleShot(0, subframe, &gui::SubFrame::loadBackground);
    QTimer::singleShot(0, subframe, &gui::SubFrame::loadNews);
    // With this as context, the sound is dropped if the core is destroyed before the timer fires.
    QTimer::singleShot(0, this, [] { gui::clickSound(); });
    QTimer::singleShot(0, this, &LauncherCore::checkTouchIDAvailability);
}

// ---- Quit ----

void LauncherCore::handleAboutToQuit() {
    // Set first, so a Quit event arriving during the waits below is not routed to shutdown()
    // again; workers stop before a ready update installs.
    m_quitting = true;
    stopBackgroundThreads();
    installReadyUpdateOnExit();
    _waitForClickSound();
}

void LauncherCore::_waitForClickSound() {
    for (QSoundEffect* sound : findChildren<QSoundEffect*>(Qt::FindDirectChildrenOnly)) {
        // A deadline per sound: two loading sounds can hold the exit for up to twice
        // CLICK_SOUND_WAIT_MS.
        QDeadlineTimer deadline(CLICK_SOUND_WAIT_MS);
        // Events are processed so that the load can actually finish while waiting.
        while (sound->status() == QSoundEffect::Loading && !deadline.hasExpired())
            processEvents(QEventLoop::AllEvents, 50);
    }
}

// ---- Health mark: LauncherCoreUpdate.cpp ----

// ---- Settings actions: LauncherCoreSettings.cpp ----

void LauncherCore::openSupportPage() {
    _openOnDesktop(QUrl(QString::fromStdString(globals().URL_SUPPORT)));
}

void LauncherCore::_openOnDesktop(const QUrl& url) {
    // When nothing opens the page, the callback puts the reason on the status line.
    gui::openOnDesktop(url, this, [this](const QString& text) { changeUpdateText(text); });
}

// ---- The status line ----

void LauncherCore::changeUpdateText(const QString& text) {
    m_gui->changeUpdateText(text);
}

// ---- Patch control, login and the game: LauncherCorePlay.cpp ----

// ---- The game ----

void LauncherCore::setGameProcessForTesting(std::shared_ptr<GameProcess> game) {
    m_gameProcess = std::move(game);
}

// ---- Shut-down ----

void LauncherCore::stopBackgroundThreads() {
    // Null entries (threads never made) are dropped below along with those already finished.
    std::vector<QThread*> workers = {m_patchControl->patchThread(), m_loginThread.get(),
                                     m_updateCheckThread.get()};
    for (const auto& replaced : m_replacedCheckThreads)
        workers.push_back(replaced.get());
    workers.insert(workers.end(),
                   {m_updateInstallThread.get(), m_updateDownloadThread.get(),
                    m_gameMonitorThread.get(), m_gui->mainFrame()->subframe()->backgroundLoader()});
    std::vector<QThread*> running;
    for (QThread* worker : workers) {
        if (worker && worker->isRunning())
            running.push_back(worker);
    }
    // All are asked first, so that they wind down together.
    for (QThread* worker : running)
        worker->requestInterruption();
    for (QThread* worker : running) {
        // Each wait has its own limit, so with three running workers the worst case is three times
        // threadStopWaitMs.
        if (!worker->wait(m_updateServices.timings.threadStopWaitMs)) {
            // A thread object must not be destroyed while it runs: end the
            // process before anything is destroyed, the install on exit
            // included.
            logLine(":LauncherCore: Background work did not stop in time; exiting anyway.");
            platform::endProcessNow(0);
        }
    }
}

void LauncherCore::shutdown() {
    // The refusal leaves m_quitting false, so a later quit attempt goes through shutdown() again.
    if (m_updateInstallThread && m_updateInstallThread->isRunning()) {
        changeUpdateText(QStringLiteral("Please wait for the launcher update to finish."));
        return;
    }
    // Set before quit(), so the Quit event that follows reaches QApplication instead of coming
    // back here.
    m_quitting = true;
    stopBackgroundThreads();
    quit();
}

bool LauncherCore::event(QEvent* event) {
    // A Quit event from outside shutdown() is ignored here and replaced by a shutdown() call,
    // which may refuse it.
    if (event->type() == QEvent::Quit && !m_quitting) {
        event->ignore();
        shutdown();
        return true;
    }
    return QApplication::event(event);
}

}  // namespace launcher
