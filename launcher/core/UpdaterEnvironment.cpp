/*
 * Builds the updater's view of the process (its flags, paths, environment lookup, signing keys and
 * network settings) and keeps one shared instance. updaterEnvironment() creates it from the
 * process on first use under a once flag; tests install their own with
 * setUpdaterEnvironmentForTesting, which spends the flag first so that the process copy is never
 * built afterwards.
 */
#include "launcher/core/UpdaterEnvironment.h"

#include "build_settings.h"
#include "launcher/globals/globals.h"
#include "launcher/platform/ProcessInfo.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace launcher {
namespace {

std::unique_ptr<UpdaterEnvironment>& slot() {
    static std::unique_ptr<UpdaterEnvironment> environment;
    return environment;
}

std::once_flag& madeOnce() {
    static std::once_flag flag;
    return flag;
}

std::string temporaryFolder() {
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    // An unknown temporary folder yields an empty string rather than an exception.
    return error ? std::string() : folder.string();
}

}  // namespace

std::optional<std::string> UpdaterEnvironment::nonEmpty(const char* name) const {
    // Without a lookup function every variable is unset; a variable set to the empty text counts
    // as unset too.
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
    // HTTP redirects are allowed only in dev builds.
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
    // Empty when the argument list is; otherwise the first argument, which processArguments
    // replaces with the program's own path where it can find it.
    environment.programPath = args.empty() ? std::string() : args.front();
    environment.variable = [](const char* name) { return platform::environmentVariable(name); };
    environment.tempDir = temporaryFolder();
    environment.macDataDir = g.MAC_APP_SUPPORT_DIR;
    environment.manifestUrlTemplate = g.URL_LAUNCHER_MANIFEST;
    environment.builtInKeys.assign(UPDATE_PUBLIC_KEYS.begin(), UPDATE_PUBLIC_KEYS.end());
    environment.testEnvironment = g.TEST_ENVIRONMENT;
    environment.userAgent = HTTP_USER_AGENT;
    return environment;
}

const UpdaterEnvironment& updaterEnvironment() {
    std::call_once(madeOnce(), [] {
        if (!slot())
            slot() = std::make_unique<UpdaterEnvironment>(UpdaterEnvironment::ofProcess());
    });
    return *slot();
}

void setUpdaterEnvironmentForTesting(UpdaterEnvironment environment) {
    std::call_once(madeOnce(), [] {});
    slot() = std::make_unique<UpdaterEnvironment>(std::move(environment));
}

}  // namespace launcher
