/*
 * Sets up the launcher's QApplication subclass and the services it owns. The work that has to come
 * before the application object exists (software rendering on Windows, the test-environment
 * banner, the shared OpenGL attribute) runs in _prepareApplication, which is evaluated as an
 * argument to the QApplication base. The constructor body then loads fonts, picks the keyring
 * backend, opens settings and saved logins, and creates the unlock provider. initialize starts the
 * timer for the health mark.
 */
#include "launcher/core/LauncherCore.h"

#include "launcher/core/CredentialBackend.h"
#include "launcher/core/EarlyManifestFetch.h"
#include "launcher/core/HealthFile.h"
#include "launcher/core/Settings.h"
#include "launcher/core/SoftwareRendering.h"
#include "launcher/core/UpdateCheckThread.h"
#include "launcher/core/UpdateDownloadThread.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/patcher/LauncherPatcherThread.h"

#include <QFontDatabase>
#include <QTimer>

namespace launcher {

QStringList CoreOptions::defaultFontFiles() {
    QStringList files;
    for (const char* file : DISPLAY_FONT_FILES)
        files << QString::fromLatin1(file);
    return files;
}

std::string testEnvironmentBanner(const TestEnvironment& environment, const std::string& loginUrl,
                                  const std::string& downloadHost) {
    return ":LauncherCore: TEST ENVIRONMENT " + environment.domain +
           " (test-environment.json): servers " + loginUrl + ", " + downloadHost + "; CA bundle " +
           (environment.ca_bundle ? "yes" : "no") + "; extra update key " +
           (environment.update_public_key ? "yes" : "no");
}

// Being evaluated as a base-class constructor argument, this runs before QApplication is built;
// the static int gives it an argc that lives as long as the application.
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
    static char programName[] = "MORVALauncher";
    static char* argv[] = {programName, nullptr};
    return argv;
}

LauncherCore::LauncherCore(CoreOptions options)
    : QApplication(_prepareApplication(options), _applicationArguments()),
      m_options(std::move(options)) {
    for (const QString& file : m_options.fontFiles) {
        // addApplicationFont returns -1 on failure; the font is logged and start-up goes on.
        if (QFontDatabase::addApplicationFont(get_path(file)) == -1)
            logLine(":LauncherCore: Could not load " + file.toStdString());
    }
    // Before the saved-login store takes its backend.
    selectKeyringBackend();

    m_settings = launcherSettings();
    m_savedLogins.emplace(openSavedLogins(*m_settings));

    // The window-handle callback always returns 0; a null provider means no unlock is offered,
    // which leaves m_touchIDAvailable false.
    m_touchID = m_options.makeUnlockProvider(m_options.platform, [] { return quintptr(0); });
    m_unlockName = m_options.platform == Platform::Windows ? QStringLiteral("Windows Hello")
                                                           : QStringLiteral("Touch ID");
    m_touchIDBiometric = m_options.platform == Platform::Mac;
    m_touchIDAvailable = m_touchID != nullptr;
    if (m_touchID)
        connect(m_touchID.get(), &UnlockProvider::finished, this,
                &LauncherCore::handleTouchIDResult);

    connect(this, &QCoreApplication::aboutToQuit, this, &LauncherCore::handleAboutToQuit);
}

LauncherCore::~LauncherCore() = default;

void LauncherCore::setEarlyManifestFetch(std::shared_ptr<EarlyManifestFetch> fetch) {
    m_earlyManifestFetch = std::move(fetch);
}

// Stand-in until the saved-login glue exists: nothing is settled.
void LauncherCore::checkTouchIDAvailability() {}

void LauncherCore::initialize() {
    // The mark is written only once the event loop has run 1500 ms after initialize; with `this`
    // as context, destroying the core first cancels it.
    QTimer::singleShot(HEALTHY_AFTER_MS, this, &LauncherCore::markHealthy);
}

void LauncherCore::markHealthy() {
    updater::write_health(LAUNCHER_VERSION);
}

void LauncherCore::handleTouchIDResult(bool) {}

void LauncherCore::handleAboutToQuit() {}

}  // namespace launcher
