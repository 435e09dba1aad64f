#include "MORVALauncher/EntryRoutine.h"

#include "MORVALauncher/LauncherLogger.h"
#include "MORVALauncher/PaintMark.h"
#include "launcher/app/LauncherCore.h"
#include "launcher/app/MacInstallBoxes.h"
#include "launcher/globals/LibraryCleanup.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/ProcessInfo.h"
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/platform/UpdateLock.h"
#include "launcher/update/EarlyManifestFetch.h"
#include "launcher/update/HealthFile.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateLocations.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace launcher::entry {
namespace {

// The error of the module's loading, reported by main.
std::optional<std::string>& loadError() {
    static std::optional<std::string> error;
    return error;
}

// The built-in resources for the life of the core. The runtime may unload
// this module once main has returned: nothing of it stays registered.
struct RegisteredResources {
    RegisteredResources() { registerResources(); }
    ~RegisteredResources() { unregisterResources(); }
    RegisteredResources(const RegisteredResources&) = delete;
    RegisteredResources& operator=(const RegisteredResources&) = delete;
};

struct LoadEffects {
    LoadEffects() { applyLoadEffects(); }
};
const LoadEffects loadEffects;

// A QApplication of its own for the box: the core was never built. It gets
// the program path alone, so that Qt takes no options from the command line.
void showRefusal(const std::string& program) {
    static std::string name = program.empty() ? std::string("MORVALauncher") : program;
    static char* argv[] = {name.data(), nullptr};
    static int argc = 1;
    QApplication application(argc, argv);
    QMessageBox::information(nullptr, QString::fromLatin1(REFUSAL_CAPTION),
                             QString::fromLatin1(REFUSAL_TEXT), QMessageBox::Ok);
}

int run(const std::vector<std::string>& args) {
    if (loadError())
        throw std::runtime_error("loading the entry module failed: " + *loadError());

    // Before any other set-up: no working folder, no log, no Qt application.
    if (hasOption(args, FORGET_SAVED_LOGINS_ARG)) {
        // Whoever runs this (an uninstaller, a script that then removes the
        // install folder) must learn that passwords may still be stored.
        const ForgetReport report = forgetReport(forgetSavedLogins());
        for (const std::string& line : report.lines)
            logErrorLine(line);
        return report.status;
    }

    // Before the per-run log and the update lock, which resolve their file
    // names against it.
    switch (workingFolderRule(CURRENT_PLATFORM, IS_FROZEN)) {
        case WorkingFolder::MacGameDir:
            useMacGameDir();
            break;
        case WorkingFolder::WindowsInstallDir:
            useWindowsInstallDir(args.empty() ? std::string() : args.front());
            break;
        case WorkingFolder::Unchanged:
            break;
    }

    const LauncherLogger logger;
    const bool healthCheck = hasOption(args, updater::HEALTH_CHECK_ARG);

    // An installing launcher holds the lock while it starts the new one,
    // and gives it the nonce: that one must not wait for itself.
    if (!healthCheck && !platform::environmentVariable(updater::HEALTH_NONCE_ENV) &&
        LOCK.heldElsewhere(LOCK_WAIT_MS)) {
        logLine(":launcher: Another launcher is updating; not opening a second one");
        showRefusal(args.empty() ? std::string() : args.front());
        return 0;
    }

    const RegisteredResources resources;
    LauncherCore app(coreOptions(args));

    if (healthCheck) {
        updater::write_health(LAUNCHER_VERSION);
        logLine(":launcher: Health check passed");
        return 0;
    }

    if (IS_MAC && MacInstall::offerMoveToApplications())
        return 0;
    app.initialize();
    markFirstPaint(app);
    return LauncherCore::exec();
}

}  // namespace

CoreOptions coreOptions(const std::vector<std::string>& args) {
    // The fetch is the launcher's first thread: the core starts it as soon
    // as the process environment is final, before it builds the window. A
    // health check fetches nothing.
    CoreOptions options;
    if (!hasOption(args, updater::HEALTH_CHECK_ARG) && updater::can_self_update()) {
        const std::string channel = launcherUpdateChannel().toStdString();
        options.startEarlyManifestFetch = [channel] {
            return std::make_shared<EarlyManifestFetch>(channel);
        };
    }
    return options;
}

bool hasOption(const std::vector<std::string>& args, std::string_view option) {
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), option) != args.end();
}

void applyLoadEffects() {
    try {
        platform::setEnvironmentVariable(NO_COMPILED_CACHES_ENV, "1");
        platform::setEnvironmentVariable(DOWNLOAD_LOCATION_ENV, "./");
        (void)globals();
    } catch (const std::exception& error) {
        loadError() = error.what();
    } catch (...) {
        loadError() = "an error of an unknown type";
    }
}

WorkingFolder workingFolderRule(Platform platform, bool frozen) {
    if (platform == Platform::Mac)
        return WorkingFolder::MacGameDir;
    if (platform == Platform::Windows && frozen)
        return WorkingFolder::WindowsInstallDir;
    return WorkingFolder::Unchanged;
}

void useMacGameDir(const fs::path& gameDir, const fs::path& dataDir) {
    fs::create_directories(gameDir);
    fs::current_path(gameDir);

    std::error_code error;
    for (fs::directory_iterator entry(dataDir, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.ends_with(".dmg") && !name.ends_with(".dmg.part"))
            continue;
        std::error_code ignored;
        if (!fs::is_directory(entry->symlink_status(ignored)))
            fs::remove(entry->path(), ignored);
    }
}

void useMacGameDir() {
    useMacGameDir(globals().MAC_GAME_DIR, globals().MAC_APP_SUPPORT_DIR);
}

void useWindowsInstallDir(const std::string& program) {
    fs::current_path(fs::weakly_canonical(fs::absolute(program)).parent_path());
}

void prepareProcess() {
    // The workers use OpenSSL and may still be ending when main returns.
    keepLibraryCleanupFromRacingWorkers();
    // libcurl would otherwise write the session's TLS secrets to that file.
    platform::unsetEnvironmentVariable(TLS_KEY_LOG_ENV);
    if (CURRENT_PLATFORM == Platform::Linux)
        platform::setEnvironmentVariable(WEB_ENGINE_S3TC_ENV, WEB_ENGINE_S3TC_VALUE);
    // A console whose reader has gone must not end the launcher; the tee
    // reports the failed write in the log instead.
    platform::ignoreBrokenPipes();
}

int main(const std::vector<std::string>& args) {
    // First thing, before any thread exists that could read the environment.
    prepareProcess();
    try {
        return run(args);
    } catch (const std::exception& error) {
        logErrorLine(std::string(":launcher: ") + error.what());
    } catch (...) {
        logErrorLine(":launcher: An error of an unknown type ended the launcher");
    }
    return 1;
}

}  // namespace launcher::entry
