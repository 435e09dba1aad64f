// The launcher's program on Linux. Until the window exists it puts the
// per-run log in place, refuses to go on beside an updating launcher and
// reports where it would connect.
#include "MORVALauncher/LauncherLogger.h"
#include "launcher/core/UpdateLock.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"

#include <csignal>
#include <exception>

int main() {
    // A console whose reader has gone must not end the launcher; the tee
    // reports the failed write in the log instead.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        launcher::LauncherLogger logger;
        if (launcher::LOCK.heldElsewhere(3000)) {
            launcher::logLine(":launcher: Another launcher is updating; not opening a second one");
            return 0;
        }
        // The artwork, fonts and sound resolve from here on; the core relies on it.
        launcher::registerResources();
        const auto& g = launcher::globals();
        launcher::logLine(":launcher: " + g.LAUNCHER_VERSION_TEXT);
        launcher::logLine(":launcher: Login server: " + g.URL_LOGIN);
        launcher::logLine(":launcher: Game files: https://" + launcher::download_host());
        return 0;
    } catch (const std::exception& error) {
        launcher::logErrorLine(error.what());
        return 1;
    } catch (...) {
        launcher::logErrorLine("An error of an unknown type ended the launcher");
        return 1;
    }
}
