/*
 * Fetches the signed launcher manifest of one channel. manifest_url fills the channel into the URL
 * template, and check_url refuses a non-HTTPS URL before anything is requested.
 * fetch_manifest_files then gets the manifest and its ".sig" directly, with no proxy and no
 * redirects; after any failure, fetch_manifest_files_proxied repeats both requests through the
 * proxy-aware session. The two bodies go to UpdateManifest::verify with the keys from
 * trusted_keys. That key set depends on the URL: the development test key counts only for a URL
 * made by the development override and not also by the live template. Last, the channel named
 * inside the signed manifest must equal the channel requested.
 */
#include "launcher/update/ManifestFetch.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/UrlParts.h"
#include "launcher/net/HttpSession.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/manifest/ManifestText.h"

#include <array>
#include <chrono>

namespace launcher::updater {
namespace {

// The test key variable is read only for a URL that isOverrideUrl accepts, and the URL override is
// read only when env.dev is set.
constexpr const char* TEST_KEY_ENV = "MORVA_UPDATE_TEST_PUBLIC_KEY";
constexpr const char* MANIFEST_URL_ENV = "MORVA_LAUNCHER_MANIFEST_URL";

using Json = UpdateManifest::Json;

// A key that fails to decode is logged and skipped, so one bad key never keeps the other keys out.
// This also holds for the built-in keys passed in from trusted_keys.
void addKey(std::vector<std::string>& keys, std::string_view hex, std::string_view source) {
    if (auto key = manifest_text::hex_decode(hex))
        keys.push_back(std::move(*key));
    else
        logLine(":LauncherUpdater: Ignoring the update key of " + std::string(source) +
                ": it is not hexadecimal");
}

// A template with "{channel}" filled in; "{{" and "}}" stand for braces.
UpdateResult<std::string> fillChannel(std::string_view pattern, std::string_view channel) {
    // Every template error becomes a Format failure that quotes the whole pattern, so the log
    // shows which template was wrong.
    const auto bad = [pattern](const std::string& why) {
        return UpdateResult<std::string>::failure(
            {UpdateError::Kind::Format,
             "bad manifest URL template " + quoteForLog(pattern) + ": " + why});
    };
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Only matters for braces. For example, "a}}b" gives "a}b" and "{{x" gives "{x", with `i`
        // skipping the second brace.
        const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
        if (c == '}') {
            // A '}' that closes a field is never seen here, because the '{' branch moves `i` onto
            // it.
            if (!doubled)
                return bad("single '}'");
            out += '}';
            ++i;
        } else if (c == '{') {
            if (doubled) {
                out += '{';
                ++i;
                continue;
            }
            // The field runs to the first '}' after the '{'. For "x/{channel}.json" with channel
            // "beta", the field is "channel", the output is "x/beta.json" and `i` lands on the
            // '}'. "{chan{nel}" yields the unknown field "chan{nel".
            const auto close = pattern.find('}', i);
            if (close == std::string_view::npos)
                return bad("single '{'");
            const std::string_view field = pattern.substr(i + 1, close - i - 1);
            if (field != "channel")
                return bad("unknown field " + quoteForLog(field));
            out += channel;
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

// Whether `url` is a manifest URL that `pattern` makes for some channel.
bool madeFrom(std::string_view pattern, std::string_view url) {
    // A template that fails to fill for a channel simply does not match; its error is not reported
    // here.
    for (const auto channel : UpdateManifest::CHANNELS) {
        const auto filled = fillChannel(pattern, channel);
        if (filled && filled.value() == url)
            return true;
    }
    return false;
}

// Whether `url` comes from the development override and is not also a live
// manifest URL, for which the development key is never trusted.
bool isOverrideUrl(std::string_view url, const UpdaterEnvironment& env) {
    // Outside development mode there is no override pattern, so no URL counts as an override URL.
    const auto pattern = env.dev ? env.nonEmpty(MANIFEST_URL_ENV) : std::nullopt;
    // A URL that both the override and the live template produce is treated as live, so the test
    // key is not added for it.
    return pattern && madeFrom(*pattern, url) && !madeFrom(env.manifestUrlTemplate, url);
}

net::Headers manifestHeaders() {
    return {{"Cache-Control", "no-cache"}};
}

// The body of one manifest file, judged in this order: a failed read, the
// status (the first attempt takes only 200, the second refuses 4xx and 5xx),
// the size. `name` is what the messages call the file.
UpdateResult<std::string> manifestBody(net::HttpResult& result, const std::string& name,
                                       bool only200) {
    using Result = UpdateResult<std::string>;
    // TooLarge is held back until after the status check, so an oversized error page is reported
    // by its HTTP status rather than by its size.
    const bool tooLarge = result.error && result.error->kind == net::HttpError::Kind::TooLarge;
    if (result.error && !tooLarge)
        return Result::failure({UpdateError::Kind::Network, result.error->message});
    // Because the first attempt does not follow redirects, a 3xx also fails here, and
    // fetch_manifest then falls back to the second attempt.
    if (only200 && result.response.status != 200)
        return Result::failure(
            manifestError(name + ": HTTP " + std::to_string(result.response.status)));
    if (!only200) {
        // For the second attempt, net::statusError alone decides which statuses are refused.
        if (auto status = net::statusError(result.response))
            return Result::failure({UpdateError::Kind::Network, status->message});
    }
    if (tooLarge)
        return Result::failure(manifestError(name + " is too large"));
    return std::move(result.response.body);
}

std::string withoutUserInfo(const std::string& netloc) {
    // rfind cuts at the last '@', so "user:pw@host:443" gives "host:443" and a netloc without '@'
    // is returned unchanged.
    const auto at = netloc.rfind('@');
    return at == std::string::npos ? netloc : netloc.substr(at + 1);
}

}  // namespace

std::vector<std::string> trusted_keys(std::string_view url, const UpdaterEnvironment& env) {
    std::vector<std::string> keys;
    for (const std::string& key : env.builtInKeys)
        addKey(keys, key, "this build");
    // An empty `url` stands for the template string itself, and that string is what the override
    // test and the test environment's coverage check compare.
    const std::string inQuestion = url.empty() ? env.manifestUrlTemplate : std::string(url);
    if (isOverrideUrl(inQuestion, env)) {
        if (const auto key = env.nonEmpty(TEST_KEY_ENV))
            addKey(keys, *key, TEST_KEY_ENV);
    }
    // The test environment's key is added only when it is set, is not empty, and the environment
    // covers this URL.
    if (const auto& test = env.testEnvironment) {
        if (test->update_public_key && !test->update_public_key->empty() &&
            test->covers(inQuestion))
            addKey(keys, *test->update_public_key, "the test environment");
    }
    // usable_keys makes the final choice among the decoded keys and logs through logLine.
    return UpdateManifest::usable_keys(keys, [](std::string_view line) { logLine(line); });
}

UpdateResult<std::string> manifest_url(std::string_view channel, const UpdaterEnvironment& env) {
    // The override replaces the live template only in development mode; outside it, the
    // environment variable is ignored.
    const auto override = env.dev ? env.nonEmpty(MANIFEST_URL_ENV) : std::nullopt;
    return fillChannel(override ? *override : env.manifestUrlTemplate, channel);
}

std::optional<UpdateError> check_url(std::string_view url, const UpdaterEnvironment& env) {
    if (url.starts_with("https://") || (env.dev && url.starts_with("http://")))
        return std::nullopt;
    return manifestError("refusing non-HTTPS URL " + quoteForLog(url));
}

std::string manifest_query() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The query is the number of whole minutes, so it changes once a minute. For example,
    // 1700000000 seconds gives "t=28333333".
    return "t=" + std::to_string(seconds / 60);
}

UpdateResult<ManifestFiles> fetch_manifest_files(const std::string& url,
                                                 const UpdaterEnvironment& env) {
    using Result = UpdateResult<ManifestFiles>;
    const UrlParts parts = UrlParts::split(url);
    // The request is rebuilt from scheme, host and path only, so user info and any query already
    // in `url` are not sent on this attempt.
    const std::string origin = parts.scheme + "://" + withoutUserInfo(parts.netloc);
    const std::string path = parts.path.empty() ? "/" : parts.path;
    // One value for both files.
    const std::string query = manifest_query();

    net::SessionOptions sessionOptions;
    sessionOptions.userAgent = env.userAgent;
    sessionOptions.useProxy = false;
    // One session: both requests go over the same connection.
    net::HttpSession session(sessionOptions);
    net::RequestOptions options;
    // Trust is chosen once for the manifest URL and serves both requests, since both go to the
    // same origin.
    options.trust = env.trust(url);
    options.connectTimeout = MANIFEST_TIMEOUT;
    options.silenceTimeout = MANIFEST_TIMEOUT;
    options.headers = manifestHeaders();
    // With redirects off, a moved manifest fails this attempt instead of being followed without a
    // proxy.
    options.followRedirects = false;
    options.maxBodyBytes = MANIFEST_MAX_BYTES;

    std::array<std::string, 2> files;
    // The signature lives at the manifest path plus ".sig", on the same origin and with the same
    // query.
    const std::array<std::string, 2> paths{path, path + ".sig"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto result = session.get(origin + paths[i] + "?" + query, options);
        auto body = manifestBody(result, paths[i], true);
        // A failed manifest request returns at once, so the signature file is never requested.
        if (!body)
            return Result::failure(body.error());
        files[i] = body.value();
    }
    return ManifestFiles{std::move(files[0]), std::move(files[1])};
}

UpdateResult<ManifestFiles> fetch_manifest_files_proxied(const std::string& url,
                                                         const UpdaterEnvironment& env) {
    using Result = UpdateResult<ManifestFiles>;
    // Unlike the first attempt, the session options come from env.sessionOptions(), and
    // RequestOptions leave redirects at the session's default.
    net::HttpSession session(env.sessionOptions());
    std::array<std::string, 2> files;
    const std::array<std::string, 2> urls{url, url + ".sig"};
    for (std::size_t i = 0; i < urls.size(); ++i) {
        UrlParts parts = UrlParts::split(urls[i]);
        // Here the query is made for each file and appended after any query the URL already has,
        // joined with '&'. Across a minute boundary the two files can therefore get different "t="
        // values.
        const std::string query = manifest_query();
        parts.query = parts.query.empty() ? query : parts.query + "&" + query;
        const std::string requested = parts.join();

        net::RequestOptions options;
        options.trust = env.trust(requested);
        // The lambda captures a copy of `env`, so each redirect target gets trust chosen for its
        // own URL.
        options.trustFor = [env](std::string_view target) { return env.trust(target); };
        options.connectTimeout = REQUEST_TIMEOUT.connect;
        options.silenceTimeout = REQUEST_TIMEOUT.read;
        options.headers = manifestHeaders();
        options.maxBodyBytes = MANIFEST_MAX_BYTES;
        auto result = session.get(requested, options);
        // In messages from this attempt the files are named by their full URLs, not by their
        // paths.
        auto body = manifestBody(result, urls[i], false);
        if (!body)
            return Result::failure(body.error());
        files[i] = body.value();
    }
    return ManifestFiles{std::move(files[0]), std::move(files[1])};
}

UpdateResult<Json> fetch_manifest(std::string_view channel, const UpdaterEnvironment& env) {
    using Result = UpdateResult<Json>;
    const auto url = manifest_url(channel, env);
    if (!url)
        return Result::failure(url.error());
    if (auto refused = check_url(url.value(), env))
        return Result::failure(*refused);

    auto files = fetch_manifest_files(url.value(), env);
    // Any failure of the first attempt, including one on the signature file alone, sends both
    // files through the second attempt again. Only the second attempt's error reaches the caller.
    if (!files) {
        logLine(":LauncherUpdater: Manifest fetch failed (" +
                escapeControls(files.error().message) + "); trying again with HttpSession");
        files = fetch_manifest_files_proxied(url.value(), env);
        if (!files)
            return Result::failure(files.error());
    }

    // Signature bytes outside ASCII are simply not base64 to verify().
    auto manifest = UpdateManifest::verify(files.value().manifest, files.value().signature,
                                           trusted_keys(url.value(), env));
    // The URL that was actually fetched is what trusted_keys received, so the override and
    // test-environment key rules apply to this very location.
    if (!manifest)
        return Result::failure(manifestError(manifest.error().what()));
    // validate() has made sure that "channel" is one of the channels.
    const Json& madeFor = manifest.value().at("channel");
    // This check refuses a manifest that is validly signed but made for another channel and served
    // at this channel's URL.
    if (madeFor.get_ref<const std::string&>() != channel)
        return Result::failure(manifestError("manifest is for the " +
                                             manifest_text::literal(&madeFor) + " channel, not " +
                                             quoteForLog(channel)));
    return manifest.value();
}

}  // namespace launcher::updater
