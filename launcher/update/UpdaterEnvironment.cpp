/*
 * Builds the self-update's default environment from this process and keeps it for the life of the
 * program. updaterEnvironment makes it at its first call, under a once flag.
 * setUpdaterEnvironmentForTesting spends that same flag with an empty call, so the process default
 * is never made afterwards, and then puts its own value in the slot. The slot and the flag are
 * function-local statics, so they exist from their first use.
 */
#include "launcher/update/UpdaterEnvironment.h"

#include "build_settings.h"
#include "launcher/globals/ProcessInfo.h"
#include "launcher/globals/globals.h"
#include "launcher/platform/Spawn.h"
#include "launcher/text/FsPath.h"

#include <filesystem>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace launcher {
namespace {

// The single owner of the environment that every reference from updaterEnvironment points into.
std::unique_ptr<UpdaterEnvironment>& slot() {
    static std::unique_ptr<UpdaterEnvironment> environment;
    return environment;
}

std::once_flag& madeOnce() {
    static std::once_flag flag;
    return flag;
}

// The system's access check for writing; root passes it everywhere.
bool accessAllowsWriting(const std::string& path) {
#if defined(_WIN32)
    // Mode 2 asks _waccess about write permission only; fsPath gives the wide path it needs.
    return _waccess(fsPath(path).c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

std::string temporaryFolder() {
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    // A failure gives an empty text instead of an exception, so ofProcess itself never fails here.
    return error ? std::string() : folder.string();
}

}  // namespace

std::optional<std::string> UpdaterEnvironment::nonEmpty(const char* name) const {
    // Without a lookup function every name reads as not set; a value that is set but empty is
    // treated the same way.
    auto value = variable ? variable(name) : std::nullopt;
    if (value && value->empty())
        return std::nullopt;
    return value;
}

net::TlsTrust UpdaterEnvironment::trust(std::string_view url) const {
    return testEnvironment ? testEnvironment->verify(url) : net::TlsTrust::normal();
}

net::SessionOptions UpdaterEnvironment::sessionOptions() const {
    net::SessionOptions options;
    options.userAgent = userAgent;
    // Redirects are allowed only in development mode.
    options.allowHttpRedirects = dev;
    options.useProxy = true;
    return options;
}

UpdaterEnvironment UpdaterEnvironment::ofProcess() {
    const Globals& g = globals();
    UpdaterEnvironment environment;
    environment.frozen = IS_FROZEN;
    environment.dev = g.IS_DEV;
    environment.testBuild = build::UPDATE_TEST_BUILD;
    const auto args = platform::processArguments();
    // Argument zero, or an empty text when the process reports no arguments at all.
    environment.programPath = args.empty() ? std::string() : args.front();
    environment.variable = [](const char* name) { return platform::environmentVariable(name); };
    environment.tempDir = temporaryFolder();
    environment.macDataDir = g.MAC_APP_SUPPORT_DIR;
    environment.manifestUrlTemplate = g.URL_LAUNCHER_MANIFEST;
    environment.builtInKeys.assign(UPDATE_PUBLIC_KEYS.begin(), UPDATE_PUBLIC_KEYS.end());
    environment.testEnvironment = g.TEST_ENVIRONMENT;
    environment.userAgent = HTTP_USER_AGENT;
    environment.launcherVersion = LAUNCHER_VERSION;
    // Only what follows argument zero is kept; a process with one argument gets an empty list.
    if (args.size() > 1)
        environment.arguments.assign(args.begin() + 1, args.end());
    environment.environment = [] { return platform::currentEnvironment(); };
    environment.writable = accessAllowsWriting;
    return environment;
}

const UpdaterEnvironment& updaterEnvironment() {
    std::call_once(madeOnce(), [] {
        // A slot that is already filled is kept.
        if (!slot())
            slot() = std::make_unique<UpdaterEnvironment>(UpdaterEnvironment::ofProcess());
    });
    return *slot();
}

void setUpdaterEnvironmentForTesting(UpdaterEnvironment environment) {
    // Spending the flag first stops a later updaterEnvironment call from replacing the test value
    // with the process's own.
    std::call_once(madeOnce(), [] {});
    slot() = std::make_unique<UpdaterEnvironment>(std::move(environment));
}

}  // namespace launcher
