/*
 * Builds the launcher's process-wide values once: development mode, version text, service URLs,
 * macOS folders and the optional test environment. computeGlobals works only from a GlobalsInputs,
 * so tests can feed it arguments and an environment lookup. globals() fills the inputs from the
 * real process on first use and keeps the result for the rest of the run. setGlobalsForTesting
 * uses the same once-flag, so a value it installs is never replaced by a later globals() call. The
 * helpers at the end read the stored values to pick TLS trust, HTTP session options and download
 * hosts.
 */
#include "launcher/globals/globals.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/ProcessInfo.h"
#include "launcher/globals/testenv.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace launcher {
namespace {

std::string liveUrl(const std::string& host, const char* path) {
    return "https://" + host + path;
}

std::string devUrl(const std::string& host, const char* path) {
    return "http://" + host + ":8000" + path;
}

void setServiceUrls(Globals& g, bool dev) {
    const std::string live = build::LIVE_DOMAIN;
    const std::string local = build::DEV_DOMAIN;
    const std::string site = dev ? local : live;
    const std::string api = "api." + site;
    const std::string status = "status." + site;
    const auto url = [dev](const std::string& host, const char* path) {
        return dev ? devUrl(host, path) : liveUrl(host, path);
    };
    g.URL_BACKGROUND = url(api, "/launcher/bgimg/");
    g.URL_LOGIN = url(api, "/login/");
    g.URL_LAUNCHER_API = url(api, "/launcher/");
    g.URL_RELEASE_NOTES = url(site, "/releases");
    g.URL_ACCOUNT = url(site, "/account/");
    g.URL_SUPPORT = url(site, "/help/faq/");
    g.URL_WEBSITE = url(site, "/");
    g.URL_STATUS = url(status, "/");
    g.URL_RELEASE_NOTES_API = url(api, "/releasenotes/");
    g.URL_RELEASE_NOTES_FEED_API = url(api, "/releases/feed/");
    // The wiki stays on its live HTTPS host, even in development mode.
    g.URL_PLAYERS_GUIDE = liveUrl(build::WIKI_HOST, "/wiki/Main_Page");
}

std::string homeFolder(const GlobalsInputs& inputs) {
    // An unset or empty HOME falls back to Qt's home path, and so does a missing `env` function.
    if (auto home = inputs.env ? inputs.env("HOME") : std::nullopt; home && !home->empty())
        return *home;
    return QDir::homePath().toStdString();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // A path that cannot be made absolute is returned as given.
    return error ? path : absolute.lexically_normal().string();
}

std::unique_ptr<Globals>& slot() {
    static std::unique_ptr<Globals> values;
    return values;
}

std::once_flag& loadOnce() {
    static std::once_flag flag;
    return flag;
}

}  // namespace

Globals computeGlobals(const GlobalsInputs& inputs) {
    Globals g;
    const auto& args = inputs.args;

    // 1. Development mode: never in a build packaged for players, where it
    // would send passwords to a local server over plain HTTP.
    g.IS_DEV = !inputs.frozen && args.size() > 1 &&
               std::find(args.begin(), args.end(), "--dev") != args.end();

    // 2. Looks and version are compile-time constants; the version text is not.
    g.LAUNCHER_VERSION_TEXT = std::string("Launcher v") + LAUNCHER_VERSION;

    // 3. Service URLs in their live or development form.
    setServiceUrls(g, g.IS_DEV);

    // 5. macOS folders, and the URLs that have no development form. The data
    // folder is made absolute now: the working folder changes later.
    const auto macData = inputs.env ? inputs.env("MORVA_MAC_DATA_DIR") : std::nullopt;
    g.MAC_APP_SUPPORT_DIR = absolutePath(
        macData && !macData->empty() ? *macData
                                     : homeFolder(inputs) + "/Library/Application Support/Velmora");
    g.MAC_GAME_DIR = (fs::path(g.MAC_APP_SUPPORT_DIR) / "Game").string();
    g.URL_LAUNCHER_MANIFEST =
        liveUrl(std::string("download.") + build::LIVE_DOMAIN, "/launcher/{channel}.json");
    g.URL_LAUNCHER_DOWNLOAD_PAGE = liveUrl(build::LIVE_DOMAIN, "/play/");

    // 6. The test environment, beside the program (in the data folder on macOS).
    const std::string argv0 = args.empty() || args.front().empty() ? "." : args.front();
    // argv0 falls back to "." when there are no arguments or the first one is empty.
    g.TEST_ENVIRONMENT = testenv::load(
        testenv::config_folder(inputs.platform == Platform::Mac, g.MAC_APP_SUPPORT_DIR, argv0),
        inputs.platform);

    // 7. A test environment moves the live URLs onto its domain.
    if (const auto& env = g.TEST_ENVIRONMENT) {
        // Each of these twelve URLs goes through rewrite. The players' guide is not in the list,
        // so it stays on the live wiki host.
        for (std::string* url :
             {&g.URL_BACKGROUND, &g.URL_LOGIN, &g.URL_LAUNCHER_API, &g.URL_RELEASE_NOTES,
              &g.URL_ACCOUNT, &g.URL_SUPPORT, &g.URL_WEBSITE, &g.URL_STATUS,
              &g.URL_RELEASE_NOTES_API, &g.URL_RELEASE_NOTES_FEED_API, &g.URL_LAUNCHER_MANIFEST,
              &g.URL_LAUNCHER_DOWNLOAD_PAGE})
            *url = env->rewrite(*url);
        g.LAUNCHER_VERSION_TEXT += "  TEST: " + env->domain;
    }
    return g;
}

GlobalsInputs processInputs() {
    GlobalsInputs inputs;
    inputs.args = platform::processArguments();
    inputs.env = [](const char* name) { return platform::environmentVariable(name); };
    return inputs;
}

const Globals& globals() {
    std::call_once(loadOnce(), [] {
        // call_once makes concurrent first callers wait for a single computation.
        if (!slot())
            slot() = std::make_unique<Globals>(computeGlobals(processInputs()));
    });
    return *slot();
}

void setGlobalsForTesting(Globals values) {
    // Uses up the once-flag with an empty action, so globals() never computes over this value; a
    // later call here still replaces it.
    std::call_once(loadOnce(), [] {});
    slot() = std::make_unique<Globals>(std::move(values));
}

net::TlsTrust tls_verify(std::string_view url) {
    if (const auto& env = globals().TEST_ENVIRONMENT)
        return env->verify(url);
    return net::TlsTrust::normal();
}

net::SessionOptions serviceSessionOptions() {
    net::SessionOptions options;
    options.userAgent = HTTP_USER_AGENT;
    options.allowHttpRedirects = globals().IS_DEV;
    return options;
}

std::string download_host(std::string_view distribution) {
    const std::string host =
        distribution.empty() ? std::string("download.") + build::LIVE_DOMAIN
                             : "download-" + std::string(distribution) + "." + build::LIVE_DOMAIN;
    // The host is built on the live domain first, so that the test environment maps "download" and
    // "download-" names like any other live host.
    if (const auto& env = globals().TEST_ENVIRONMENT)
        return env->rewrite_host(host);
    return host;
}

QString get_path(const QString& filename) {
    // Images are matched by their last three characters, the other kinds by their dotted
    // extension. Any other name is logged and returned unchanged.
    const QString tail = filename.right(3);
    if (tail == "png" || tail == "jpg")
        return ":/JPEG/" + filename;
    if (filename.endsWith(".ico"))
        return ":/ICON/" + filename;
    if (filename.endsWith(".wav"))
        return ":/WAV/" + filename;
    if (filename.endsWith(".ttf"))
        return ":/FONT/" + filename;
    logLine("unhandled extension " + filename.toStdString());
    return filename;
}

}  // namespace launcher
