/*
 * Drives the updater's manifest fetching against the fixture's local HTTPS server. It covers which
 * keys trusted_keys accepts for a URL and environment, how manifest_url fills its template and how
 * check_url refuses schemes. Fetching runs in two attempts. The first, fetch_manifest_files, asks
 * for the manifest and its .sig over one connection, follows no redirect and stops at
 * MANIFEST_MAX_BYTES. Any failure there is logged, and fetch_manifest tries again through
 * fetch_manifest_files_proxied, which honours HTTPS_PROXY and follows redirects; the fetched pair
 * is then checked against the trusted keys and the asked channel.
 */
#include "launcher/globals/globals.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/ManifestFetch.h"
#include "launcher/update/manifest/ManifestText.h"
#include "tests/support/ConnectProxy.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/SilentTcpServer.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace launcher::updater {
namespace {

using test::ConnectProxy;
using test::LogRecorder;
using test::ScopedEnv;
using test::UpdaterFixture;

// Turns a hex key into its raw bytes, the form trusted_keys returns; value() throws on text that
// does not decode, so a broken fixture key fails the test at once.
std::string keyBytes(const std::string& hex) {
    return manifest_text::hex_decode(hex).value();
}

// Whole minutes since the Unix epoch from the system clock, used to bracket the "t" query value
// the fetch adds.
std::int64_t minutesNow() {
    return std::chrono::duration_cast<std::chrono::minutes>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Mixes gtest's fixture with UpdaterFixture, so each test gets its own server, keys and
// environment; serve() and manifestUrl() both use the stable channel's path.
class ManifestFetch : public ::testing::Test, public UpdaterFixture {
protected:
    // A stable-channel manifest with one entry, version 1.7.22, whose installer URL points at the
    // fixture server; tests sign it with key or with a stranger's key.
    test::Json manifest = test::manifestWith(
        "stable", test::entryFor("1.7.22", "1.7.0", url("/files/setup_1.7.22.exe"), "installer"));

    // The manifest and its signature, bodies chosen by the test.
    void serve(std::string json, std::string sig) {
        server.reply("/launcher/stable.json", 200, std::move(json));
        server.reply("/launcher/stable.json.sig", 200, std::move(sig));
    }
    std::string manifestUrl() const { return url("/launcher/stable.json"); }
};

// Table over trusted_keys: the built-in key always comes first and at most one more key is added.
// The test environment's key counts only for its default location and its own host. The
// development key counts only in development mode, with MORVA_LAUNCHER_MANIFEST_URL set, and not
// for the live location or an empty URL.
TEST_F(ManifestFetch, TrustedKeysForLiveDevelopmentAndTestForms) {
    const std::string builtIn = keyBytes(build::UPDATE_PUBLIC_KEY);
    const std::string testKey = keyBytes(key.publicHex());
    test::SigningKey devKey{dir};
    const std::string devBytes = keyBytes(devKey.publicHex());
    const std::string override = url("/dev/{channel}.json");
    const std::string live = "https://download.velmora.example/launcher/stable.json";

    // plain drops the test environment, so it stands for an ordinary build; every development
    // variant is copied from it and therefore never sees testKey.
    UpdaterEnvironment plain = env;
    plain.testEnvironment.reset();
    UpdaterEnvironment dev = plain;
    dev.dev = true;
    test::setVariables(dev, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", devKey.publicHex()},
                             {"MORVA_LAUNCHER_MANIFEST_URL", override}});
    UpdaterEnvironment devNoOverride = dev;
    test::setVariables(devNoOverride, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", devKey.publicHex()}});
    UpdaterEnvironment notDev = dev;
    notDev.dev = false;
    UpdaterEnvironment spaced = dev;
    // Splits the hex after its first pair and wraps it in spaces, a newline and a tab; the row
    // expects the same bytes as the clean key, so whitespace is stripped before decoding.
    std::string withBlanks =
        " " + devKey.publicHex().substr(0, 2) + " \n" + devKey.publicHex().substr(2) + "\t";
    test::setVariables(spaced, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", withBlanks},
                                {"MORVA_LAUNCHER_MANIFEST_URL", override}});
    // An override that writes out the live location gets no development key.
    UpdaterEnvironment devLive = dev;
    test::setVariables(devLive, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", devKey.publicHex()},
                                 {"MORVA_LAUNCHER_MANIFEST_URL", manifestUrl()}});
    UpdaterEnvironment emptyKey = dev;
    test::setVariables(emptyKey, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", ""},
                                  {"MORVA_LAUNCHER_MANIFEST_URL", override}});

    struct Case {
        const char* name;
        const UpdaterEnvironment* env;
        std::string url;
        std::vector<std::string> keys;
    };
    // Each row refers to its environment by pointer, so the variants above must outlive the loop.
    const Case cases[] = {
        {"live", &plain, "", {builtIn}},
        {"test environment, default location", &env, "", {builtIn, testKey}},
        {"test environment, its domain", &env, manifestUrl(), {builtIn, testKey}},
        {"test environment, another host", &env, live, {builtIn}},
        {"development override", &dev, url("/dev/beta.json"), {builtIn, devBytes}},
        {"development, the live location", &dev, live, {builtIn}},
        {"development, default location", &dev, "", {builtIn}},
        {"development without override", &devNoOverride, live, {builtIn}},
        {"development override naming the live location", &devLive, manifestUrl(), {builtIn}},
        {"key without development mode", &notDev, url("/dev/stable.json"), {builtIn}},
        {"key with blanks around pairs", &spaced, url("/dev/stable.json"), {builtIn, devBytes}},
        {"empty key", &emptyKey, url("/dev/stable.json"), {builtIn}},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message, since all rows share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trusted_keys(c.url, *c.env), c.keys);
    }
}

// Each unusable development key must leave the list at the built-in key alone and write a log
// line; the "abc" row pins only the start of its message.
TEST_F(ManifestFetch, UnusableDevelopmentKeysAreLoggedAndLeftOut) {
    const std::string builtIn = keyBytes(build::UPDATE_PUBLIC_KEY);
    const std::string override = url("/dev/{channel}.json");
    const std::pair<std::string, std::string> cases[] = {
        {"not hex at all",
         "Ignoring the update key of MORVA_UPDATE_TEST_PUBLIC_KEY: it is not "
         "hexadecimal"},
        {"abc", "Ignoring the update key of MORVA_UPDATE_TEST_PUBLIC_KEY"},
        // The all-zero key has small order: anyone could sign for it.
        {std::string(64, '0'), "Refusing trusted update key " + std::string(64, '0')},
    };
    for (const auto& [value, line] : cases) {
        SCOPED_TRACE(value);
        // A fresh development environment per row, with the test environment removed so no test
        // key can enter the list.
        UpdaterEnvironment dev = env;
        dev.dev = true;
        dev.testEnvironment.reset();
        test::setVariables(dev, {{"MORVA_UPDATE_TEST_PUBLIC_KEY", value},
                                 {"MORVA_LAUNCHER_MANIFEST_URL", override}});
        // Created inside the loop so each row's text holds only that row's lines.
        LogRecorder log;
        EXPECT_EQ(trusted_keys(url("/dev/stable.json"), dev), std::vector<std::string>{builtIn});
        // Searched with find rather than compared, so other lines or a longer reason after the
        // pinned text still pass; the whole log is printed on failure.
        EXPECT_NE(log.text().find(":LauncherUpdater: " + line), std::string::npos) << log.text();
    }
}

TEST_F(ManifestFetch, ManifestUrlAndCheckUrl) {
    UpdaterEnvironment dev = env;
    dev.dev = true;
    // Copies dev or env on each call so the variable set for one pattern never leaks into the
    // next.
    const auto filled = [&](const std::string& pattern, bool isDev) {
        UpdaterEnvironment e = isDev ? dev : env;
        test::setVariables(e, {{"MORVA_LAUNCHER_MANIFEST_URL", pattern}});
        return manifest_url("beta", e);
    };
    EXPECT_EQ(manifest_url("stable", env).value(), url("/launcher/stable.json"));
    EXPECT_EQ(filled("http://localhost:8000/{{x}}/{channel}-{channel}.json", true).value(),
              "http://localhost:8000/{x}/beta-beta.json");
    // Outside development mode the variable counts for nothing.
    EXPECT_EQ(filled("http://other/{channel}", false).value(), url("/launcher/beta.json"));
    // An unknown placeholder, an unclosed or unmatched brace and empty braces all fail with
    // Kind::Format.
    for (const char* bad : {"https://x/{chan}.json", "https://x/{channel", "https://x/}", "{}"}) {
        SCOPED_TRACE(bad);
        const auto result = filled(bad, true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, UpdateError::Kind::Format);
    }

    const std::pair<std::string, bool> urls[] = {
        {"https://x/a", true}, {"HTTPS://x/a", false}, {"ftp://x/a", false}, {"http://x/a", false},
        {"", false},
    };
    for (const auto& [text, accepted] : urls) {
        SCOPED_TRACE(text);
        const auto refused = check_url(text, env);
        // check_url returns an error only when it refuses, so an empty result means accepted; the
        // message quotes the URL as given.
        EXPECT_EQ(!refused, accepted);
        if (refused) {
            EXPECT_EQ(refused->message, "refusing non-HTTPS URL '" + text + "'");
        }
    }
    // Development mode lets plain http through.
    EXPECT_FALSE(check_url("http://x/a", dev));
}

// A refused scheme ends fetch_manifest before any connection: no request reaches the server and
// nothing is logged, so the refusal does not start the second attempt either.
TEST_F(ManifestFetch, RefusedUrlConnectsNowhere) {
    for (const char* scheme : {"HTTPS", "ftp", "http"}) {
        SCOPED_TRACE(scheme);
        UpdaterEnvironment e = env;
        e.manifestUrlTemplate = std::string(scheme) +
                                "://localhost:" + std::to_string(server.port()) +
                                "/launcher/{channel}.json";
        LogRecorder log;
        const auto result = fetch_manifest("stable", e);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message,
                  "refusing non-HTTPS URL '" +
                      e.manifestUrlTemplate.substr(0, e.manifestUrlTemplate.find('{')) +
                      "stable.json'");
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ManifestFetch, FirstAttemptUsesOneConnectionAndOneMinuteCounter) {
    const auto signedFiles = key.sign(manifest);
    publish("stable", signedFiles);
    const std::int64_t before = minutesNow();

    // On this first attempt the URL's own query and fragment are dropped; the requests checked
    // below carry only t.
    const auto files = fetch_manifest_files(manifestUrl() + "?x=1#frag", env);

    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(files.value().manifest, signedFiles.json);
    EXPECT_EQ(files.value().signature, signedFiles.sig);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/launcher/stable.json");
    EXPECT_EQ(requests[1].path, "/launcher/stable.json.sig");
    // Equal client ports mean both files came over one kept-alive connection.
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
    // Only "t", the same in both, minutes since the epoch.
    EXPECT_EQ(requests[0].query, requests[1].query);
    // substr(2) skips "t="; the next check proves nothing else is in the query.
    const std::int64_t t = std::stoll(requests[0].query.substr(2));
    EXPECT_EQ(requests[0].query, "t=" + std::to_string(t));
    // t must lie between the minutes read before and after the fetch.
    EXPECT_GE(t, before);
    EXPECT_LE(t, minutesNow());
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Cache-Control"), "no-cache");
        EXPECT_EQ(request.header("User-Agent"), HTTP_USER_AGENT);
    }
}

// Status is judged before size, and the size limit is inclusive: a body of exactly
// MANIFEST_MAX_BYTES passes. A manifest over the limit, or one with a non-200 status (204
// included), ends the attempt before the signature is asked for, hence one request. An oversized
// signature costs two requests.
TEST_F(ManifestFetch, FirstAttemptStatusThenSize) {
    const std::string limit(MANIFEST_MAX_BYTES, 'm');
    struct Case {
        const char* name;
        int status;
        std::string json;
        std::string sig;
        std::string error;  // empty: fetched
        std::size_t requests;
    };
    const Case cases[] = {
        {"at the limit", 200, limit, limit, "", 2},
        {"one byte over", 200, limit + "m", "s", "/launcher/stable.json is too large", 1},
        {"signature over", 200, "m", limit + "s", "/launcher/stable.json.sig is too large", 2},
        {"status before size", 404, limit + "m", "s", "/launcher/stable.json: HTTP 404", 1},
        {"server error", 500, "m", "s", "/launcher/stable.json: HTTP 500", 1},
        {"no content", 204, "", "s", "/launcher/stable.json: HTTP 204", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("/launcher/stable.json", c.status, c.json);
        server.reply("/launcher/stable.json.sig", 200, c.sig);
        // The server counts requests across rows, so each row measures only its own difference.
        const std::size_t before = server.requestCount();
        const auto files = fetch_manifest_files(manifestUrl(), env);
        if (c.error.empty()) {
            ASSERT_TRUE(files) << files.error().message;
            EXPECT_EQ(files.value().manifest.size(), c.json.size());
        } else {
            ASSERT_FALSE(files);
            EXPECT_EQ(files.error().message, c.error);
        }
        EXPECT_EQ(server.requestCount() - before, c.requests);
    }
}

// The handler streams 16384-byte blocks for as long as the client reads, so only the size limit
// can end either attempt; the first attempt's message names the path, the second's the full URL.
TEST_F(ManifestFetch, EndlessBodiesStopAtTheLimit) {
    server.on("*", "/launcher/stable.json",
              [](const httplib::Request&, httplib::Response& response) {
                  response.set_chunked_content_provider(
                      "application/json", [](std::size_t, httplib::DataSink& sink) {
                          const std::string block(16384, 'x');
                          return sink.write(block.data(), block.size());
                      });
              });
    server.reply("/launcher/stable.json.sig", 200, "s");

    const auto first = fetch_manifest_files(manifestUrl(), env);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "/launcher/stable.json is too large");
    const auto second = fetch_manifest_files_proxied(manifestUrl(), env);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, manifestUrl() + " is too large");
}

// The first attempt takes the 301 as a failure and logs it. The second follows it to /moved/ while
// the signature still comes from the original .sig path, and the signed manifest is accepted.
TEST_F(ManifestFetch, FirstAttemptDoesNotFollowARedirectTheSecondDoes) {
    const auto signedFiles = key.sign(manifest);
    server.redirect("/launcher/stable.json", url("/moved/stable.json"), 301);
    server.reply("/moved/stable.json", 200, signedFiles.json);
    server.reply("/launcher/stable.json.sig", 200, signedFiles.sig);
    LogRecorder log;

    const auto fetched = fetch_manifest("stable", env);

    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(fetched.value().at("platforms").at("win64").at("version"), "1.7.22");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               ":LauncherUpdater: Manifest fetch failed (/launcher/stable.json: "
                               "HTTP 301); trying again with HttpSession"});
    // The redirect to plain http is refused outside development mode.
    server.redirect("/launcher/stable.json",
                    "http://localhost:" + std::to_string(server.port()) + "/moved/stable.json",
                    302);
    // A redirect to plain http is refused by the second attempt as a Network error.
    const auto refused = fetch_manifest_files_proxied(manifestUrl(), env);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UpdateError::Kind::Network);
}

// The handler fails the manifest with 503 once, then serves it; asked is atomic because handlers
// may run on the server's threads.
TEST_F(ManifestFetch, SecondAttemptGoesThroughTheProxyAfterAnyFirstFailure) {
    const auto signedFiles = key.sign(manifest);
    std::atomic<int> asked{0};
    server.on("*", "/launcher/stable.json",
              [&](const httplib::Request&, httplib::Response& response) {
                  if (asked++ == 0) {
                      response.status = 503;
                      return;
                  }
                  response.set_content(signedFiles.json, "application/json");
              });
    server.reply("/launcher/stable.json.sig", 200, signedFiles.sig);
    ConnectProxy proxy;
    const ScopedEnv https("HTTPS_PROXY", proxy.url().c_str());
    LogRecorder log;

    const auto fetched = fetch_manifest("stable", env);

    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(fetched.value().at("channel"), "stable");
    // The first attempt went direct; the second, both files, through one tunnel.
    EXPECT_EQ(proxy.targets(),
              std::vector<std::string>{"localhost:" + std::to_string(server.port())});
    const auto requests = server.requests();
    // Three requests: the direct attempt stopped at the manifest, then both files came through the
    // tunnel on one connection whose port differs from the first.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].remotePort, requests[2].remotePort);
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[2].path, "/launcher/stable.json.sig");
    EXPECT_EQ(requests[2].header("User-Agent"), HTTP_USER_AGENT);
    EXPECT_EQ(requests[2].header("Cache-Control"), "no-cache");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               ":LauncherUpdater: Manifest fetch failed (/launcher/stable.json: "
                               "HTTP 503); trying again with HttpSession"});
}

TEST_F(ManifestFetch, AUrlWithAQueryOfItsOwn) {
    // The bodies need not be signed, since fetch_manifest_files only fetches and does not verify.
    serve("m", "s");
    ASSERT_TRUE(fetch_manifest_files(manifestUrl() + "?x=1", env));
    ASSERT_TRUE(fetch_manifest_files_proxied(manifestUrl() + "?x=1", env));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // On the first attempt both files share a query consisting only of t, whatever the URL
    // carried.
    const std::string t = requests[0].query;
    EXPECT_EQ(requests[1].query, t);
    // The second attempt keeps the query and adds "t"; the signature's URL is
    // the whole URL with ".sig" after it.
    EXPECT_EQ(requests[2].path, "/launcher/stable.json");
    EXPECT_TRUE(requests[2].query.starts_with("x=1&t=")) << requests[2].query;
    EXPECT_EQ(requests[3].path, "/launcher/stable.json");
    EXPECT_TRUE(requests[3].query.starts_with("x=1.sig&t=")) << requests[3].query;
}

// Verification after a successful fetch; every refusal is Kind::Manifest. The signature covers the
// exact bytes, so one trailing space or an empty manifest fails the key check rather than parsing.
// A correctly signed manifest for beta fails the channel check. Non-ASCII signature text fails as
// not base64, and an empty signature fails on its length.
TEST_F(ManifestFetch, OutcomesOfTheSignatureAndTheChannel) {
    test::SigningKey stranger{dir};
    test::Json beta = manifest;
    beta["channel"] = "beta";
    const auto good = key.sign(manifest);
    struct Case {
        const char* name;
        std::string json;
        std::string sig;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"signed by the trusted key", good.json, good.sig, ""},
        {"signed by another key", good.json, stranger.sign(manifest).sig,
         "signature does not match any trusted key"},
        {"made for the other channel", key.sign(beta).json, key.sign(beta).sig,
         "manifest is for the 'beta' channel, not 'stable'"},
        {"signature outside ASCII", good.json, "\xff\xfe" + good.sig, "signature is not base64"},
        {"empty signature", good.json, "", "signature has the wrong length"},
        {"empty manifest", "", good.sig, "signature does not match any trusted key"},
        {"manifest changed", good.json + " ", good.sig, "signature does not match any trusted key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.json, c.sig);
        const auto fetched = fetch_manifest("stable", env);
        if (c.error.empty()) {
            ASSERT_TRUE(fetched) << fetched.error().message;
            // Compared with the parsed original, so the returned value is the whole manifest as
            // signed.
            EXPECT_EQ(fetched.value(), test::Json::parse(good.json));
        } else {
            ASSERT_FALSE(fetched);
            EXPECT_EQ(fetched.error().kind, UpdateError::Kind::Manifest);
            EXPECT_EQ(fetched.error().message, c.error);
        }
    }
}

// Both attempts get the 404, so each asks only for the manifest. The caller sees the second
// attempt's message, which names the full URL with its t, and only the first failure is logged.
TEST_F(ManifestFetch, WhenBothAttemptsFailTheSecondErrorIsReported) {
    server.reply("/launcher/stable.json", 404, "gone");
    LogRecorder log;
    const auto fetched = fetch_manifest("stable", env);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message,
              "HTTP 404 for " + manifestUrl() + "?t=" + server.requests().back().query.substr(2));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ManifestFetch, AServerThatClosesEarlyFailsBothAttempts) {
    // The server announces 5000 bytes, sends a few and closes; both attempts fail as Network, with
    // one manifest request each.
    server.closeEarly("/launcher/stable.json", 5000, "{\"sch");
    const auto fetched = fetch_manifest("stable", env);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, UpdateError::Kind::Network);
    EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
}  // namespace launcher::updater
