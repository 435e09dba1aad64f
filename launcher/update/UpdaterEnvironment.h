#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/globals/TestEnvironment.h"
#include "launcher/net/HttpSession.h"
#include "launcher/net/HttpTypes.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/MacTools.h"
#include "launcher/update/MonotonicClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Everything the self-update reads about the process and the build: the
// platform and build flags, the program path, the environment, the places
// and keys. The real process's values by default; tests hand in another
// value so that every platform's branch runs on this machine. It holds
// copies, so a thread that outlives main() never reaches a global.
struct UpdaterEnvironment {
    Platform platform = CURRENT_PLATFORM;
    bool frozen = false;  // IS_FROZEN
    bool dev = false;     // IS_DEV
    // A local build made to try the self-update on Linux: it may update
    // itself like a Windows launcher. Never set in a packaged build.
    bool testBuild = false;
    std::string programPath;  // argument zero, as the process got it
    // One environment variable; nothing when it is not set.
    std::function<std::optional<std::string>(const char* name)> variable;
    std::string tempDir;
    std::string macDataDir;                // MAC_APP_SUPPORT_DIR
    std::string manifestUrlTemplate;       // URL_LAUNCHER_MANIFEST, "{channel}" left in
    std::vector<std::string> builtInKeys;  // UPDATE_PUBLIC_KEYS, hexadecimal
    std::optional<TestEnvironment> testEnvironment;
    std::string userAgent;        // HTTP_USER_AGENT
    std::string launcherVersion;  // LAUNCHER_VERSION

    // The arguments the launcher was started with, after its program path.
    std::vector<std::string> arguments;
    // The whole environment as "NAME=value" entries, as it is when asked:
    // the new launcher's environment is made from it.
    std::function<std::vector<std::string>()> environment;
    // The install's health wait: at most this long, this pause between two
    // looks at the health file.
    std::chrono::milliseconds healthTimeout = updater::HEALTH_TIMEOUT;
    std::chrono::milliseconds healthPause{500};
    // The clock of every wait and time-out of an install.
    std::shared_ptr<MonotonicClock> clock = systemMonotonicClock();
    // The macOS tools of an install.
    updater::MacTools macTools;
    // Whether this user may write to a path (an access check).
    std::function<bool(const std::string& path)> writable;

    bool isWindows() const { return platform == Platform::Windows; }
    bool isMac() const { return platform == Platform::Mac; }

    // A variable's value when it is set and not empty.
    std::optional<std::string> nonEmpty(const char* name) const;

    // The trust of an HTTPS request to `url` (tls_verify with this
    // environment's test environment).
    net::TlsTrust trust(std::string_view url) const;
    // Session options: the user agent, proxies from the environment, and
    // redirects to http only in development mode.
    net::SessionOptions sessionOptions() const;

    // The values of this process, taken from the shared globals.
    static UpdaterEnvironment ofProcess();
};

// The environment the self-update uses when it is given none: the
// process's, made at the first call.
const UpdaterEnvironment& updaterEnvironment();

// Test seam: replaces the default. Call before any other thread reads it.
void setUpdaterEnvironmentForTesting(UpdaterEnvironment environment);

}  // namespace launcher
