/*
 * Runs whole patch runs of LauncherPatcherThread against a local DownloadServer inside a temporary
 * game folder, then checks the signals each run sends, the requests it makes, the log lines it
 * prints and the files it leaves. The fixture makes the game folder the working folder, captures
 * output and owns a server. makeThread points a new thread at that server, and run() records every
 * signal with a RunRecorder until the run ends. All runs share the process-wide update lock LOCK,
 * so SetUp and TearDown require it unheld and make it forget its path between tests. Cancel tests
 * start the thread themselves, wait for a chosen moment, request interruption and then wait for
 * the thread.
 */
#include "launcher/globals/globals.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/platform/UpdateLock.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CapturedOutput;
using test::DownloadServer;
using test::LockHolder;
using test::RunRecorder;
using test::ScopedWorkingDir;
using test::sha256Hex;
using test::TempDir;
using Events = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Exact status texts that whole event lists are compared against. UNREACHABLE appears when the
// gate or manifest cannot be fetched, REFUSED when the gate turns the login down, and WAITING
// while another holder keeps the update lock.
constexpr const char* UNREACHABLE = "Could not reach the download server. Click Play to retry.";
constexpr const char* REFUSED =
    "This account can not download these game files. Log in again, or ask staff for access.";
constexpr const char* WAITING =
    "Another launcher window is updating the game. Waiting for it to finish...";

// Gives the first seven hex digits of the SHA-256, the short form a manifest hash may take. Tests
// mix it with full 64-digit hashes, for example game.bin against shared.pak in the fresh-install
// test, to show that both forms are accepted.
std::string prefix7(std::string_view content) {
    return sha256Hex(content).substr(0, 7);
}

// Members are built in the order declared, so cwd can switch into the game folder only after
// TempDir has made it. Threads from makeThread are test locals, so they are destroyed before the
// server they talk to.
class PatchRun : public ::testing::Test {
protected:
    // The process's update lock fixes its file at its first use, in the
    // working folder of then: each test's run locks in its own game folder.
    // A hold left taken would keep the path, so it must fail here.
    void SetUp() override {
        ASSERT_EQ(LOCK.depth(), 0) << "an earlier test left the update lock held";
        // All members are already constructed here, so the working folder is the game folder; the
        // lock's next use therefore picks its file in this test's folder.
        LOCK.forgetPathForTesting();
    }
    void TearDown() override {
        // Checked again after the body, so a test whose run still holds the lock is the one that
        // fails, not the test after it.
        EXPECT_EQ(LOCK.depth(), 0) << "the test left the update lock held";
        LOCK.forgetPathForTesting();
    }

    // A thread for one run against the test's server.
    std::unique_ptr<LauncherPatcherThread> makeThread(const QString& token = {},
                                                      bool repair = false,
                                                      Platform platform = Platform::Linux,
                                                      bool appleSilicon = false,
                                                      const QString& distribution = {}) {
        // The constructor takes distribution, repair and token in that order, while makeThread
        // takes the token first. An empty distribution leaves the server version as the manifest
        // gives it; DistributionNamesTheServerVersion shows the other case.
        auto thread = std::make_unique<LauncherPatcherThread>(distribution, repair, token);
        // Points the run at this test's hosts for the chosen platform. With Mac and appleSilicon
        // the run asks mac_arm64 first and then mac, as AppleSiliconFallsBackToTheMacBuild shows.
        thread->setServices(server.services(platform, appleSilicon));
        return thread;
    }
    // Runs one patch to its end; answers the signals it sent.
    Events run(LauncherPatcherThread& thread) {
        // The recorder exists before runToEnd is called, so the run's first signals are not
        // missed.
        RunRecorder recorder(thread);
        // A false result is only recorded as a failure: the events gathered so far are still
        // returned, so the caller's own comparison shows how far the run got.
        EXPECT_TRUE(test::runToEnd(thread, recorder));
        return recorder.events();
    }
    // Lists every request the HTTP host has received so far as "METHOD path", in arrival order. It
    // grows across the runs of one test and leaves out the api host.
    std::vector<std::string> requestLines() {
        std::vector<std::string> lines;
        for (const auto& request : server.http().requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }

    TempDir game;
    // Switched to the game folder for the test's whole life, so the update lock resolves its file
    // there.
    ScopedWorkingDir cwd{game.path()};
    // Collects the run's log lines, which tests count by exact text or by prefix.
    CapturedOutput output;
    DownloadServer server;
};

// Four manifest entries, one of each case: zeta.bin is missing, data/alpha.txt is present but
// outdated, mid.bin is current, and common.pak is marked common, so it is fetched from /common
// instead of /linux2. No token is given, so no /auth request is made.
TEST_F(PatchRun, UngatedRunUpdatesInDocumentOrder) {
    const std::string zeta = "zeta content";
    const std::string alpha = test::pattern(1000, 3);
    const std::string mid = "already current";
    const std::string shared = "shared between platforms";
    game.write("mid.bin", mid);
    game.write("data/alpha.txt", "an older alpha");
    // The mid.bin hash is written with a leading space and a trailing newline. No request for
    // mid.bin appears below, so the run still takes that hash to match.
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"exec": "VelmoraGame", "server-version": "1.2.3", "files": {)"
                        R"("zeta.bin": {"hash": ")" +
                            prefix7(zeta) +
                            R"("},)"
                            R"("data/alpha.txt": {"hash": ")" +
                            sha256Hex(alpha) +
                            R"(", "path": "data"},)"
                            R"("mid.bin": {"hash": " )" +
                            prefix7(mid) +
                            R"(\n"},)"
                            R"("common.pak": {"hash": ")" +
                            prefix7(shared) + R"(", "common": 1}}})");
    server.serveCompressed("/linux2/zeta.bin", zeta);
    server.serveCompressed("/linux2/data/alpha.txt", alpha);
    server.serveCompressed("/common/common.pak", shared);

    auto thread = makeThread();
    const Events events = run(*thread);

    // Builds the quoted name with its place. For example, file(2, "alpha.txt", "Downloading ")
    // gives Downloading "alpha.txt" (File 2 / 4), with the base name only, not data/.
    const auto file = [](int i, const char* name, const char* what) {
        return std::string(what) + "\"" + name + "\" (File " + std::to_string(i) + " / 4)";
    };
    // These are the six events of one download: progress shown from 0, the download status with
    // its size, which is 0.00 MB for these small files, progress 100 and hidden, then the
    // unpacking status.
    const auto download = [&](int i, const char* name) {
        return Events{"progressUpdate 0",
                      "progressVisible true",
                      "statusUpdate " + file(i, name, "Downloading ") + " (0.00 MB)...",
                      "progressUpdate 100",
                      "progressVisible false",
                      "statusUpdate " + file(i, name, "Unpacking ") + "..."};
    };
    // The run reports in manifest order: header events, then each file's check line, followed by
    // download events only where a download is needed. File 3, mid.bin, therefore has its check
    // line and nothing more.
    Events expected = {"playButtonEnabled false",
                       "statusUpdate Obtaining version info...",
                       "manifestLoaded exec=VelmoraGame",
                       "showRelease true",
                       "serverVersion Server v1.2.3",
                       "statusUpdate Checking files for updates (File 1 / 4)..."};
    for (const auto& e : download(1, "zeta.bin"))
        expected.push_back(e);
    expected.push_back("statusUpdate Checking files for updates (File 2 / 4)...");
    for (const auto& e : download(2, "alpha.txt"))
        expected.push_back(e);
    expected.push_back("statusUpdate Checking files for updates (File 3 / 4)...");
    expected.push_back("statusUpdate Checking files for updates (File 4 / 4)...");
    for (const auto& e : download(4, "common.pak"))
        expected.push_back(e);
    // The closing status text is a single space, which blanks the status line before the play
    // button comes back.
    for (const char* e : {"statusUpdate  ", "progressVisible false", "playButtonEnabled true",
                          "patchFinished true"})
        expected.push_back(e);
    EXPECT_EQ(events, expected);
    // Without a token and without a 401, the run never asks for a login.
    EXPECT_FALSE(thread->needsLogin());

    // Downloads keep manifest order and each asks for the .bz2 form of its file, under the file's
    // manifest path.
    EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                  "GET /linux2/patcher.json", "GET /linux2/zeta.bin.bz2",
                                  "GET /linux2/data/alpha.txt.bz2", "GET /common/common.pak.bz2"}));
    // Every request carries the launcher's user agent, the manifest fetch included.
    for (const auto& request : server.http().requests())
        EXPECT_EQ(request.header("User-Agent"), HTTP_USER_AGENT);

    EXPECT_EQ(game.read("zeta.bin"), zeta);
    EXPECT_EQ(game.read("data/alpha.txt"), alpha);
    EXPECT_EQ(game.read("mid.bin"), mid);
    EXPECT_EQ(game.read("common.pak"), shared);
    // Once a file is done, neither its compressed download nor any partial file remains. The hash
    // cache is also written through a .part file, and that file is gone too.
    for (const char* leftover :
         {"zeta.bin.bz2", "zeta.bin.part", "zeta.bin.bz2.part", "data/alpha.txt.bz2",
          "data/alpha.txt.part", "common.pak.bz2", "hashcache.json.part"})
        EXPECT_FALSE(fs::exists(game / leftover)) << leftover;

    // Read with ordered_json, so keys keep the written order. The cache lists files in manifest
    // order and includes mid.bin, which was only checked. Element 2 of each entry holds the full
    // digest.
    const auto cache = nlohmann::ordered_json::parse(game.read("hashcache.json"));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : cache.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"zeta.bin", "data/alpha.txt", "mid.bin", "common.pak"}));
    EXPECT_EQ(cache["data/alpha.txt"][2], sha256Hex(alpha));

    EXPECT_EQ(output.count(":LauncherPatcher: Initializing..."), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: zeta.bin does not exist. Will download."), 1);
    // For an outdated file the local hash is logged in seven digits, even when the expected one is
    // the full 64-digit digest.
    EXPECT_EQ(output.count(":LauncherPatcher: data/alpha.txt local hash: " +
                           prefix7("an older alpha") + ", expected: " + sha256Hex(alpha)),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: data/alpha.txt out of date, downloading fresh file."),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: Finished updating common.pak"), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Up to date."), 1);
    // The lock is let go by the time the run has ended, not only at teardown.
    EXPECT_EQ(LOCK.depth(), 0);
}

// The first run writes the cache. The second finds each file's size and time unchanged and
// downloads nothing: two requests from the first run plus one manifest fetch gives 3.
TEST_F(PatchRun, SecondRunTrustsTheCacheAndDownloadsNothing) {
    const std::string content = "content";
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + prefix7(content) + R"("}}})");
    server.serveCompressed("/linux2/a.bin", content);
    auto first = makeThread();
    run(*first);
    const auto cacheBefore = game.read("hashcache.json");

    auto second = makeThread();
    const Events events = run(*second);
    // With no exec and no server-version the run reports an empty exec and the version as -unset,
    // and this second run sends no showRelease.
    EXPECT_EQ(events,
              (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                      "manifestLoaded exec=", "serverVersion Server v-unset",
                      "statusUpdate Checking files for updates (File 1 / 1)...", "statusUpdate  ",
                      "progressVisible false", "playButtonEnabled true", "patchFinished true"}));
    EXPECT_EQ(server.http().requestCount(), 3u);
    // Compared byte for byte: a run that changed nothing writes an identical cache.
    EXPECT_EQ(game.read("hashcache.json"), cacheBefore);
}

TEST_F(PatchRun, EveryReportArrivesInOrderBeforeTheThreadEnds) {
    // Enough files that the run is still going when the first arrives.
    constexpr int COUNT = 2000;
    // Two thousand files that are already current, so each run emits one check status per file and
    // downloads nothing. The first run fills the cache, so later runs only report.
    nlohmann::json files = nlohmann::json::object();
    for (int i = 0; i < COUNT; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        const std::string content = "content " + std::to_string(i);
        game.write(name, content);
        files[name] = {{"hash", prefix7(content)}};
    }
    server.http().reply("/linux2/patcher.json", 200, nlohmann::json{{"files", files}}.dump());
    auto first = makeThread();
    run(*first);

    Events expected = {"playButtonEnabled false", "statusUpdate Obtaining version info...",
                       "manifestLoaded exec=", "serverVersion Server v-unset"};
    for (int i = 1; i <= COUNT; ++i)
        expected.push_back("statusUpdate Checking files for updates (File " + std::to_string(i) +
                           " / " + std::to_string(COUNT) + ")...");
    expected.insert(expected.end(), {"statusUpdate  ", "progressVisible false",
                                     "playButtonEnabled true", "patchFinished true"});

    // A receiver runs a dialog's event loop: once at the first file until
    // the run has reported its end; once at the report before the last,
    // after this thread was held up at the first file until the run let go
    // of the lock. Either way every report arrives, in order, before the end.
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "loop at the first file" : "loop before the last report");
        auto thread = makeThread();
        RunRecorder recorder(*thread);
        QObject dialog;
        std::optional<std::size_t> eventsAtTheEnd;
        // Set only in the late case: true when the thread has not ended 200 ms after the lock was
        // freed.
        bool runningWithReportsWaiting = false;
        QObject::connect(
            thread.get(), &LauncherPatcherThread::statusUpdate, &dialog, [&](const QString& text) {
                // Only the status for the first file starts a nested loop; every other status
                // returns at once.
                if (!text.contains(QLatin1String("(File 1 /")))
                    return;
                if (early) {
                    // Spins a nested event loop on this thread until the final signal has been
                    // recorded. Every report queued meanwhile must be delivered inside this loop,
                    // and in order.
                    test::waitUntil([&] { return recorder.contains("patchFinished true"); });
                } else {
                    // Polls for up to ten seconds until the lock's depth falls to zero, while this
                    // slot keeps the owner thread from handling further reports.
                    const auto giveUp = std::chrono::steady_clock::now() + 10s;
                    while (LOCK.depth() > 0 && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::sleep_for(5ms);
                    // The run is through; its thread waits for its reports.
                    runningWithReportsWaiting = !thread->wait(200);
                }
            });
        QObject::connect(thread.get(), &LauncherPatcherThread::playButtonEnabled, &dialog,
                         [&](bool enabled) {
                             // In the late case, the play button's re-enabling, one of the last
                             // reports, runs another 300 ms nested loop, so the final reports
                             // arrive while a receiver is busy again.
                             if (!early && enabled)
                                 test::waitUntil([] { return false; }, 300ms);
                         });
        // Notes how many events had been recorded when finished was delivered. Its equality with
        // expected.size() below shows that no report came after the end.
        QObject::connect(thread.get(), &QThread::finished, &dialog,
                         [&] { eventsAtTheEnd = recorder.events().size(); });
        ASSERT_TRUE(test::runToEnd(*thread, recorder));
        EXPECT_EQ(recorder.events(), expected);
        EXPECT_EQ(eventsAtTheEnd, expected.size());
        // Only the late case finds the thread still alive after its work is done.
        EXPECT_EQ(runningWithReportsWaiting, !early);
    }
}

// Symlinks at the cache's temporary file and at version.txt point outside the game folder. The
// checks below require the run to put plain files in their place and leave both targets as they
// were.
TEST_F(PatchRun, LinksPlantedAtTheCacheAndVersionFilesAreNotFollowed) {
    TempDir elsewhere;
    const auto cacheVictim = elsewhere.write("cache", "precious cache");
    const auto versionVictim = elsewhere.write("version", "");  // empty: shows the notes
    fs::create_symlink(cacheVictim, game / "hashcache.json.part");
    fs::create_symlink(versionVictim, game / "version.txt");
    const std::string content = "content";
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"server-version": "2.0", "files": {"a.bin": {"hash": ")" +
                            prefix7(content) + R"("}}})");
    server.serveCompressed("/linux2/a.bin", content);

    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(test::readFile(cacheVictim), "precious cache");
    EXPECT_EQ(test::readFile(versionVictim), "");
    EXPECT_FALSE(fs::is_symlink(game / "version.txt"));
    EXPECT_EQ(game.read("version.txt"), "2.0");
    EXPECT_FALSE(fs::is_symlink(game / "hashcache.json"));
    // symlink_status looks at the link itself, so this passes only if no entry at all is left at
    // that name, not even a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "hashcache.json.part")));
    EXPECT_NE(game.read("hashcache.json").find("\"a.bin\""), std::string::npos);
}

// The server sees the decoded path and an empty query, while the logged URL shows the space, ?, #,
// % and + percent-encoded. An unencoded ? or # would end the path early.
TEST_F(PatchRun, ManifestPathsArePercentEncodedInUrls) {
    const std::string content = "odd name";
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a b?c#d%e+.bin": {"hash": ")" + prefix7(content) +
                            R"(", "path": "sub dir"}}})");
    server.serveCompressed("/linux2/sub dir/a b?c#d%e+.bin", content);
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(game.read("sub dir/a b?c#d%e+.bin"), content);
    const auto requests = server.http().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/linux2/sub dir/a b?c#d%e+.bin.bz2");
    EXPECT_EQ(requests[1].query, "");
    EXPECT_EQ(output.count(":LauncherPatcher: Downloading " +
                           server.url("/linux2/sub%20dir/a%20b%3Fc%23d%25e%2B.bin.bz2")),
              1);
}

// The gate is POST /auth and answers with a cookie. The handlers below answer 401 to any request
// without that cookie, so the run succeeds only if it sends the gate's cookie with later requests.
TEST_F(PatchRun, GateGetsTheTokenFormEncodedAndItsCookieGoesWithTheRun) {
    // Holds characters that form encoding must escape. The expected body below shows + as %2B, a
    // space as %20, / as %2F, and ~ left as it is.
    const std::string token = "a+b c&d=e/%\xc3\xa9~";
    const std::string content = "gated content";
    server.http().replyWithCookie("/auth", "gate=opened; Path=/");
    // Returns a handler that captures body by value, because the server keeps the handler after
    // this call returns.
    const auto gated = [&](const std::string& body) {
        return [body](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("Cookie") != "gate=opened") {
                response.status = 401;
                return;
            }
            response.set_content(body, "application/octet-stream");
        };
    };
    server.http().on("GET", "/linux2/patcher.json",
                     gated(R"({"files": {"a.bin": {"hash": ")" + prefix7(content) + R"("}}})"));
    server.http().on("GET", "/linux2/a.bin.bz2", gated(test::bz2(content)));

    auto thread = makeThread(QString::fromStdString(token));
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(game.read("a.bin"), content);

    const auto requests = server.http().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/auth");
    EXPECT_EQ(requests[0].body, "token=a%2Bb%20c%26d%3De%2F%25%C3%A9~");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].header("Cookie"), "gate=opened");
    EXPECT_EQ(requests[2].header("Cookie"), "gate=opened");
    // The token is in no log line and no file.
    EXPECT_EQ(output.all().find("a+b c"), std::string::npos);
    EXPECT_EQ(game.read("hashcache.json").find("a+b c"), std::string::npos);

    // A new run has a new session: no cookie, and without a token no gate.
    auto next = makeThread();
    const Events nextEvents = run(*next);
    // The new run sends no token and no cookie, so the gated manifest answers 401, which the run
    // reports as needing a login.
    EXPECT_TRUE(next->needsLogin());
    const auto all = server.http().requests();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].path, "/linux2/patcher.json");
    EXPECT_EQ(all[3].header("Cookie"), std::nullopt);
}

TEST_F(PatchRun, WithoutTokenAGatedServerAsksForALogin) {
    // /auth is served but never asked for: without a token the run does not call the gate. The
    // manifest's 401 ends the run before any file work, so no cache is written.
    server.http().reply("/auth", 200);
    server.http().reply("/linux2/patcher.json", 401);
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events,
              (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                      "statusUpdate Log in and click Play to download the latest game "
                      "files.",
                      "progressVisible false", "playButtonEnabled true", "patchFinished false"}));
    EXPECT_TRUE(thread->needsLogin());
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /linux2/patcher.json"});
    EXPECT_EQ(
        output.count(
            ":LauncherPatcher: The download server needs a login; patching after the next one."),
        1);
    EXPECT_FALSE(fs::exists(game / "hashcache.json"));
}

TEST_F(PatchRun, ExpiredLoginCookieAsksForALoginAgain) {
    game.write("a.bin", "old a");
    // A token opens the gate, here with 204 and no cookie, and the manifest loads. The file
    // download then answers 401, which the run takes as an expired login.
    server.http().reply("/auth", 204);
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"server-version": "7", "files": {"a.bin": {"hash": "1234567"}}})");
    server.http().reply("/linux2/a.bin.bz2", 401);
    auto thread = makeThread("token");
    const Events events = run(*thread);
    EXPECT_TRUE(thread->needsLogin());
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_TRUE(std::count(events.begin(), events.end(),
                           "statusUpdate Your login has expired. Click Play to log in again.") ==
                1);
    EXPECT_TRUE(std::count(events.begin(), events.end(), "serverVersion Server v7") == 1);
    EXPECT_EQ(output.count(":LauncherPatcher: The download server needs a login again (this "
                           "login's cookie ran out)."),
              1);
    // No Retry line: a 401 on a download ends the attempt at once instead of being retried.
    EXPECT_EQ(output.startingWith(":LauncherPatcher: Retry ").size(), 0u);
    // The loop had begun, so the cache was saved; nothing half-written.
    EXPECT_EQ(game.read("hashcache.json").substr(0, 13), "{\"a.bin\": [5,");
    EXPECT_EQ(game.read("a.bin"), "old a");
    EXPECT_FALSE(fs::exists(game / "a.bin.bz2.part"));
}

// Each case uses a new server whose only route is /auth. A 401 or 403 counts as a refused login
// and any other status as an unreachable gate. For 401 the JSON reason is logged with its newline
// escaped; an HTML body or a JSON array adds nothing after the status.
TEST_F(PatchRun, GateRefusals) {
    struct Case {
        int status;
        std::string body;
        std::string log;  // <url> stands for the gate's URL
        std::string text;
    };
    const std::vector<Case> cases = {
        {401, R"({"reason": "banned\nforever"})",
         ":LauncherPatcher: The download server refused the login: 401 banned\\nforever", REFUSED},
        {403, "<html>no</html>", ":LauncherPatcher: The download server refused the login: 403 ",
         REFUSED},
        {403, "[1]", ":LauncherPatcher: The download server refused the login: 403 ", REFUSED},
        {500, "", ":LauncherPatcher: Authorizing at <url>: HTTP 500", UNREACHABLE},
        {418, "", ":LauncherPatcher: Authorizing at <url>: HTTP 418", UNREACHABLE},
    };
    // The cache is written as "{}" before the cases and still reads "{}" after them, so no refused
    // run rewrites it.
    game.write("hashcache.json", "{}");
    for (const auto& c : cases) {
        DownloadServer gate;
        gate.http().reply("/auth", c.status, c.body);
        auto thread = std::make_unique<LauncherPatcherThread>("", false, "token");
        thread->setServices(gate.services());
        const Events events = run(*thread);
        EXPECT_EQ(events,
                  (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                          "serverVersion Server N/A", "statusUpdate " + c.text,
                          "playButtonEnabled true", "patchFinished false"}))
            << c.status;
        std::string log = c.log;
        // Puts this case's own server URL in place of the <url> marker before comparing.
        if (const auto at = log.find("<url>"); at != std::string::npos)
            log.replace(at, 5, gate.url("/auth"));
        EXPECT_EQ(output.lines().back(), log);
        EXPECT_EQ(gate.http().requestCount(), 1u);
        // Neither a refusal nor an unreachable gate counts as needing a login.
        EXPECT_FALSE(thread->needsLogin());
    }
    EXPECT_EQ(game.read("hashcache.json"), "{}");
}

TEST_F(PatchRun, UnreachableGate) {
    test::ClosedPort closed;
    auto thread = std::make_unique<LauncherPatcherThread>("", false, "token");
    auto services = server.services();
    // ClosedPort gives a port with no listener, so the gate's POST cannot connect. The logged URL
    // shows the request went over https to that port.
    services.downloadHost = "127.0.0.1:" + std::to_string(closed.port());
    thread->setServices(services);
    const Events events = run(*thread);
    EXPECT_EQ(events,
              (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                      "serverVersion Server N/A", std::string("statusUpdate ") + UNREACHABLE,
                      "playButtonEnabled true", "patchFinished false"}));
    EXPECT_EQ(output
                  .startingWith(":LauncherPatcher: Error authorizing at https://127.0.0.1:" +
                                std::to_string(closed.port()) + "/auth: ")
                  .size(),
              1u);
}

// A token is given but the server has no /auth reply. The run goes on to the manifest anyway, and
// an empty files object ends it as up to date.
TEST_F(PatchRun, GateWithoutGateGoesOn) {
    server.http().reply("/linux2/patcher.json", 200, R"({"files": {}})");
    auto thread = makeThread("token");
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"POST /auth", "GET /linux2/patcher.json"}));
    EXPECT_EQ(output.count(":LauncherPatcher: No files in patchJson to update."), 1);
}

// No mac_arm64 build is served, so its 404 is logged and the mac manifest and file are used
// instead.
TEST_F(PatchRun, AppleSiliconFallsBackToTheMacBuild) {
    const std::string content = "mac content";
    server.http().reply("/mac/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + prefix7(content) + R"("}}})");
    server.serveCompressed("/mac/a.bin", content);
    auto thread = makeThread({}, false, Platform::Mac, true);
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"GET /mac_arm64/patcher.json", "GET /mac/patcher.json",
                                        "GET /mac/a.bin.bz2"}));
    const std::string first = server.url("/mac_arm64/patcher.json");
    EXPECT_EQ(output.count(":LauncherPatcher: No mac_arm64 build (HTTP 404 for " + first +
                           "); trying mac"),
              1);
}

// A 401 on the first platform asks for a login at once: mac is never requested, even though it
// would succeed.
TEST_F(PatchRun, ManifestUnauthorizedOnTheFirstPlatformIsNotFallenBackFrom) {
    server.http().reply("/mac_arm64/patcher.json", 401);
    server.http().reply("/mac/patcher.json", 200, R"({"files": {}})");
    auto thread = makeThread({}, false, Platform::Mac, true);
    const Events events = run(*thread);
    EXPECT_TRUE(thread->needsLogin());
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /mac_arm64/patcher.json"});
}

TEST_F(PatchRun, ManifestThatIsNotJson) {
    // On the first of two platforms: the next one is tried.
    server.http().reply("/mac_arm64/patcher.json", 200, "<html>maintenance</html>");
    server.http().reply("/mac/patcher.json", 200, R"({"files": {}})");
    auto mac = makeThread({}, false, Platform::Mac, true);
    EXPECT_EQ(run(*mac).back(), "patchFinished true");
    EXPECT_EQ(
        output.startingWith(":LauncherPatcher: No mac_arm64 build ([json.exception.parse_error")
            .size(),
        1u);

    // On the only platform: the run ends as unreachable.
    server.http().reply("/linux2/patcher.json", 200, "{\"files\": ");
    auto onLinux = makeThread();
    const Events events = run(*onLinux);
    EXPECT_EQ(events,
              (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                      "serverVersion Server N/A", std::string("statusUpdate ") + UNREACHABLE,
                      "progressVisible false", "playButtonEnabled true", "patchFinished false"}));
    EXPECT_EQ(
        output
            .startingWith(":LauncherPatcher: Error fetching " + server.url("/linux2/patcher.json") +
                          ": [json.exception.parse_error")
            .size(),
        1u);

    // The reader quotes what it could not read: a number of a megabyte
    // leaves a line of bounded length.
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": 1)" + std::string(1 << 20, '0') + "}");
    auto huge = makeThread();
    EXPECT_EQ(run(*huge).back(), "patchFinished false");
    const auto lines = output.startingWith(":LauncherPatcher: Error fetching ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines.back().find("number overflow"), std::string::npos);
    // The logged quote of the unreadable input is cut short: the line stays under 400 characters
    // and ends with "...".
    EXPECT_LT(lines.back().size(), 400u);
    EXPECT_TRUE(lines.back().ends_with("...")) << lines.back().substr(0, 300);
}

// Each manifest parses as JSON but has the wrong shape: a top-level array, files as an array, an
// entry that is a number, and a path that is a number. Each ends with the general error status
// three events before the end.
TEST_F(PatchRun, ManifestOfAnotherShapeEndsWithTheGeneralError) {
    const std::vector<std::string> manifests = {"[1, 2]", R"({"files": []})",
                                                R"({"files": {"a.bin": 5}})",
                                                R"({"files": {"a.bin": {"path": 5}}})"};
    for (const auto& manifest : manifests) {
        server.http().reply("/linux2/patcher.json", 200, manifest);
        auto thread = makeThread();
        const Events events = run(*thread);
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[events.size() - 3],
                  "statusUpdate An error occurred while updating. Click Play to retry.")
            << manifest;
        EXPECT_EQ(events.back(), "patchFinished false");
        // The lock is freed even when the run ends on an exception.
        EXPECT_EQ(LOCK.depth(), 0);
    }
    const auto errors = output.errorLines();
    // One error line per manifest, each naming ManifestError after the fixed prefix.
    ASSERT_EQ(errors.size(), manifests.size());
    for (const auto& line : errors) {
        EXPECT_EQ(line.rfind(":LauncherPatcher: Unexpected error in the patch run: "
                             "launcher::patcher::ManifestError: ",
                             0),
                  0u)
            << line;
    }
}

// A null entry is handled like {}: having no hash, a.bin is downloaded and then fails its check,
// while b.bin still updates. The failure status is four events from the end, before the progress,
// play-button and finish events.
TEST_F(PatchRun, NullEntryIsCheckedAsAnEmptyOneAndTheLoopGoesOn) {
    const std::string content = "b content";
    server.http().reply(
        "/linux2/patcher.json", 200,
        R"({"files": {"a.bin": null, "b.bin": {"hash": ")" + prefix7(content) + R"("}}})");
    server.serveCompressed("/linux2/a.bin", "served without a hash");
    server.serveCompressed("/linux2/b.bin", content);
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events[events.size() - 4],
              "statusUpdate 1 file(s) failed to update. Click Play to retry.");
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_EQ(game.read("b.bin"), content);
    EXPECT_EQ(output.count(":LauncherPatcher: a.bin does not match expected hash after download."),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: Failed to update: a.bin"), 1);
}

// All three entries are refused before any download, so the manifest is the only request. The log
// quotes the path and the name, or prints None for an entry without a path.
TEST_F(PatchRun, UnsafeEntriesAreRefusedAndTouchNothing) {
    server.http().reply(
        "/linux2/patcher.json", 200,
        R"({"files": {"a.bin": {"path": "../x"}, "sub/..": {}, "b.bin": {"path": "/abs"}}})");
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events[events.size() - 4],
              "statusUpdate 3 file(s) failed to update. Click Play to retry.");
    EXPECT_EQ(output.count(":LauncherPatcher: Refusing unsafe path '../x'/'a.bin'"), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Refusing unsafe path None/'..'"), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Refusing unsafe path '/abs'/'b.bin'"), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Failed to update: a.bin, sub/.., b.bin"), 1);
    EXPECT_EQ(server.http().requestCount(), 1u);
    // Nothing is created above the game folder by the "../x" path.
    EXPECT_FALSE(fs::exists(game.path().parent_path() / "x"));
}

TEST_F(PatchRun, RepairRehashesEverythingAndRewritesTheCache) {
    const std::string a = "a content";
    const std::string b = "b content";
    game.write("a.bin", a);
    game.write("b.bin", b);
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + prefix7(a) +
                            R"("}, "b.bin": {"hash": ")" + prefix7(b) + R"("}}})");
    // A cache entry that lies about a.bin: size and time match, digest not.
    struct stat info {};
    ASSERT_EQ(::stat((game / "a.bin").c_str(), &info), 0);
    // Nanoseconds as seconds times 1e9 plus the remainder, the same form the cache entry holds
    // after the size.
    const auto ns = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // The entry's size 9 ("a content") and time match the file, so only a rehash of the bytes can
    // show that its digest is wrong.
    game.write("hashcache.json", "{\"a.bin\": [" + std::to_string(a.size()) + ", " +
                                     std::to_string(ns) + ", \"" + std::string(64, '0') + "\"]}");

    // A repair run checks every file again regardless of the cache, finds both files good,
    // downloads nothing and writes the real digest for a.bin.
    auto thread = makeThread({}, true);
    const Events events = run(*thread);
    EXPECT_EQ(events,
              (Events{"playButtonEnabled false", "statusUpdate Obtaining version info...",
                      "manifestLoaded exec=", "showRelease true", "serverVersion Server v-unset",
                      "statusUpdate Repairing: checking file 1 / 2...",
                      "statusUpdate Repairing: checking file 2 / 2...",
                      "statusUpdate Repair complete: every game file is OK.",
                      "progressVisible false", "playButtonEnabled true", "patchFinished true"}));
    EXPECT_EQ(output.count(":LauncherPatcher: Initializing... (repair: re-checking every file)"),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: Repair re-downloaded 0 file(s): "), 1);
    const auto cache = nlohmann::ordered_json::parse(game.read("hashcache.json"));
    EXPECT_EQ(cache["a.bin"][2], sha256Hex(a));
    EXPECT_EQ(server.http().requestCount(), 1u);
}

TEST_F(PatchRun, BadCompressedDataLeavesTheOldFile) {
    const std::string content = "new";
    game.write("a.bin", "old a");
    game.write("b.bin", "old b");
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + prefix7(content) +
                            R"("}, "b.bin": {"hash": ")" + prefix7(content) + R"("}}})");
    const std::string packed = test::bz2(content);
    // a.bin's body is no bzip2 at all and b.bin's is cut ten bytes short. They fail at different
    // steps, as the two different log lines show, and both old files stay.
    server.http().reply("/linux2/a.bin.bz2", 200, "not bzip2 at all");
    server.http().reply("/linux2/b.bin.bz2", 200, packed.substr(0, packed.size() - 10));
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_TRUE(std::count(events.begin(), events.end(),
                           "statusUpdate Error writing update: Invalid data stream"));
    EXPECT_EQ(output.count(":LauncherPatcher: Error writing a.bin: Invalid data stream"), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Failed to unpack b.bin.bz2: Compressed file ended "
                           "before the end-of-stream marker was reached"),
              1);
    EXPECT_EQ(game.read("a.bin"), "old a");
    EXPECT_EQ(game.read("b.bin"), "old b");
    for (const char* leftover : {"a.bin.bz2", "a.bin.part", "b.bin.bz2", "b.bin.part"})
        EXPECT_FALSE(fs::exists(game / leftover)) << leftover;
}

TEST_F(PatchRun, CancelMidDownloadLeavesNothingAndFreesTheLock) {
    game.write("big.bin", "the old big file");
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"big.bin": {"hash": "1234567"}, "next.bin": {}}})");
    // Twenty 64 KiB chunks, 3 s apart, would take about a minute, so the interruption falls inside
    // this download.
    std::vector<std::string> chunks(20, std::string(65536, 'x'));
    server.http().streamSlowly("/linux2/big.bin.bz2", chunks, 3s);

    auto thread = makeThread();
    RunRecorder recorder(*thread);
    thread->start();
    // Waits until the latest status starts with "Downloading ", so the cancel hits the transfer
    // rather than the check.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto statuses = recorder.statuses();
        return !statuses.empty() && statuses.back().rfind("Downloading ", 0) == 0;
    }));
    thread->requestInterruption();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.finished(); }));
    thread->wait();

    const auto& events = recorder.events();
    EXPECT_EQ(events.front(), "playButtonEnabled false");
    // A cancelled run sends no finish signal and does not re-enable the play button; its last
    // event hides the progress bar.
    EXPECT_FALSE(recorder.contains("playButtonEnabled true"));
    EXPECT_FALSE(recorder.contains("patchFinished true"));
    EXPECT_FALSE(recorder.contains("patchFinished false"));
    // next.bin is never reached after the cancel.
    EXPECT_FALSE(recorder.contains("statusUpdate Checking files for updates (File 2 / 2)..."));
    EXPECT_EQ(events.back(), "progressVisible false");
    EXPECT_EQ(output.count(":LauncherPatcher: Cancelled."), 1);
    EXPECT_EQ(game.read("big.bin"), "the old big file");
    for (const char* leftover : {"big.bin.bz2", "big.bin.bz2.part", "big.bin.part"})
        EXPECT_FALSE(fs::exists(game / leftover)) << leftover;
    EXPECT_EQ(LOCK.depth(), 0);

    LockHolder other;
    // A separate holder can take the lock file right away, so the cancelled run left it free.
    EXPECT_EQ(other.start(game / LOCK_NAME), "held");
}

// The run retries the lock for 1.5 s while another holder keeps it, shows WAITING only once and
// makes no request. Once the lock is released it goes on to the manifest.
TEST_F(PatchRun, WaitsOnceForAnotherLauncher) {
    server.http().reply("/linux2/patcher.json", 200, R"({"files": {}})");
    LockHolder other;
    ASSERT_EQ(other.start(game / LOCK_NAME), "held");

    auto thread = makeThread();
    RunRecorder recorder(*thread);
    thread->start();
    ASSERT_TRUE(
        test::waitUntil([&] { return recorder.contains(std::string("statusUpdate ") + WAITING); }));
    // Keep it waiting through several attempts.
    test::waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(server.http().requestCount(), 0u);
    other.release();  // fails the test unless the holder confirms
    ASSERT_TRUE(test::waitUntil([&] { return recorder.finished(); }));
    thread->wait();

    const auto& events = recorder.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "playButtonEnabled false");
    EXPECT_EQ(events[1], std::string("statusUpdate ") + WAITING);
    EXPECT_EQ(events[2], "statusUpdate Obtaining version info...");
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("statusUpdate ") + WAITING), 1);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_EQ(output.count(":LauncherPatcher: Another launcher is updating; waiting for it."), 1);
}

// Cancelling before the lock is taken ends the run with only its first two events and no request.
TEST_F(PatchRun, CancelWhileWaitingForTheLockTakesNothing) {
    LockHolder other;
    ASSERT_EQ(other.start(game / LOCK_NAME), "held");
    auto thread = makeThread();
    RunRecorder recorder(*thread);
    thread->start();
    ASSERT_TRUE(
        test::waitUntil([&] { return recorder.contains(std::string("statusUpdate ") + WAITING); }));
    thread->requestInterruption();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.finished(); }));
    thread->wait();
    EXPECT_EQ(recorder.events(),
              (Events{"playButtonEnabled false", std::string("statusUpdate ") + WAITING}));
    EXPECT_EQ(output.count(":LauncherPatcher: Cancelled."), 1);
    EXPECT_EQ(LOCK.depth(), 0);
    EXPECT_EQ(server.http().requestCount(), 0u);
}

TEST_F(PatchRun, CancelWhileTheServerHangs) {
    // A byte a second for ten minutes: neither the silence time-out nor the
    // fault bound ends the download first, only the run's cancellation.
    // The thread comes before its server, which so ends first when the test
    // fails: a download that the cancel missed then ends with the server
    // instead of keeping the thread's destructor waiting.
    auto thread = std::make_unique<LauncherPatcherThread>(QString(), false, QString());
    DownloadServer hanging;
    hanging.http().reply("/linux2/patcher.json", 200, R"({"files": {"a.bin": {}}})");
    hanging.http().streamSlowly("/linux2/a.bin.bz2", std::vector<std::string>(600, "x"), 1s);
    thread->setServices(hanging.services());
    RunRecorder recorder(*thread);
    thread->start();
    // Under way: the reply's first byte has opened the partial file.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(game / "a.bin.bz2.part"); }));
    thread->requestInterruption();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.finished(); }));
    thread->wait();
    EXPECT_FALSE(recorder.contains("patchFinished false"));
    EXPECT_EQ(output.count(":LauncherPatcher: Cancelled."), 1);
    // Cancelling also removes the partial download that the trickling reply had opened.
    EXPECT_FALSE(fs::exists(game / "a.bin.bz2.part"));
}

TEST_F(PatchRun, CancelWhileTheGateTheManifestOrTheFeedTrickles) {
    // A byte a second never trips the silence time-out; the run's
    // cancellation must end the request.
    struct Case {
        const char* name;
        std::string path;
        bool onApiHost;
        QString token;
    };
    const std::vector<Case> cases = {
        {"gate", "/auth", false, QStringLiteral("token")},
        {"manifest", "/linux2/patcher.json", false, {}},
        {"release feed", "/releases/feed/", true, {}},
    };
    // Two hundred bytes at one a second would last 200 s, far past the 5 s bound checked after the
    // cancel.
    const std::vector<std::string> trickle(200, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadServer here;
        here.http().reply("/linux2/patcher.json", 200, R"({"files": {"a.bin": {}}})");
        (c.onApiHost ? here.api() : here.http()).streamSlowly(c.path, trickle, 1s);
        auto thread = std::make_unique<LauncherPatcherThread>(QString(), false, c.token);
        thread->setServices(here.services());
        RunRecorder recorder(*thread);
        // Output builds up across the cases, so each case counts only the Cancelled line it adds.
        const int cancelledBefore = output.count(":LauncherPatcher: Cancelled.");
        thread->start();
        // Waits until this case's path has reached the server, so the cancel falls while that
        // request is in flight.
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto& request : (c.onApiHost ? here.api() : here.http()).requests()) {
                if (request.path == c.path)
                    return true;
            }
            return false;
        }));
        const auto cancelled = std::chrono::steady_clock::now();
        thread->requestInterruption();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.finished(); }));
        thread->wait();
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 5s);
        EXPECT_FALSE(recorder.contains("playButtonEnabled true"));
        EXPECT_FALSE(recorder.contains("patchFinished false"));
        // In every case, the release feed included, the cancel comes before the first file is
        // checked.
        EXPECT_FALSE(recorder.contains("statusUpdate Checking files for updates (File 1 / 1)..."));
        EXPECT_EQ(output.count(":LauncherPatcher: Cancelled."), cancelledBefore + 1);
        EXPECT_EQ(LOCK.depth(), 0);
    }
}

TEST_F(PatchRun, NonNumericLengthFailsOnlyThatFile) {
    server.http().reply("/linux2/patcher.json", 200, R"({"files": {"a.bin": {}}})");
    // An unreadable Content-Length fails only a.bin: it is logged, listed as failed, and nothing
    // is retried, so there are two requests.
    server.http().reply("/linux2/a.bin.bz2", 200, "content", {{"Content-Length", "7 bytes"}});
    auto thread = makeThread();
    const Events events = run(*thread);
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_EQ(output.count(":LauncherPatcher: Error while checking file updates for a.bin: "
                           "Content-Length is not a whole number: '7 bytes'"),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: Failed to update: a.bin"), 1);
    EXPECT_EQ(server.http().requestCount(), 2u);
}

TEST_F(PatchRun, DistributionNamesTheServerVersion) {
    server.http().reply("/linux2/patcher.json", 200, R"({"server-version": "9.9", "files": {}})");
    // A non-empty distribution replaces the manifest's server-version in the reported version.
    auto thread = makeThread({}, false, Platform::Linux, false, "test");
    const Events events = run(*thread);
    EXPECT_TRUE(std::count(events.begin(), events.end(), "serverVersion Server vtest"));
}

// The identity of a file's bytes on disk: a rewrite changes at least one.
struct Written {
    // Inode and modification time together change when a file is replaced or rewritten.
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Written&) const = default;
};

// Returns zeros when stat fails, so two missing files compare equal.
Written writtenOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return {info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

TEST_F(PatchRun, FreshInstallThenASecondRunThatChangesNothing) {
    // launcher.update and packs/music.bz2 are served raw, without a .bz2 download. music.bz2 is
    // kept in its compressed form, and world.bin's manifest path uses a backslash separator yet
    // the file lands in data/sub.
    const std::map<std::string, std::string> contents = {
        {"game.bin", test::pattern(200000, 1)},
        {"data/sub/world.bin", test::pattern(50000, 2)},
        {"shared.pak", "shared"},
        {"launcher.update", "raw update bytes"},
        {"packs/music.bz2", test::bz2("music")},
    };
    server.http().reply(
        "/linux2/patcher.json", 200,
        nlohmann::ordered_json{
            {"server-version", "2.0"},
            {"files",
             {{"game.bin", {{"hash", sha256Hex(contents.at("game.bin"))}}},
              {"world.bin",
               {{"hash", sha256Hex(contents.at("data/sub/world.bin"))}, {"path", "data\\sub"}}},
              {"shared.pak", {{"hash", prefix7(contents.at("shared.pak"))}, {"common", true}}},
              {"launcher.update", {{"hash", prefix7(contents.at("launcher.update"))}}},
              {"music.bz2",
               {{"hash", prefix7(contents.at("packs/music.bz2"))}, {"path", "packs"}}}}}}
            .dump());
    server.serveCompressed("/linux2/game.bin", contents.at("game.bin"));
    server.serveCompressed("/linux2/data/sub/world.bin", contents.at("data/sub/world.bin"));
    server.serveCompressed("/common/shared.pak", contents.at("shared.pak"));
    server.http().reply("/linux2/launcher.update", 200, contents.at("launcher.update"));
    server.http().reply("/linux2/packs/music.bz2", 200, contents.at("packs/music.bz2"));
    // The release feed is on the api host, so it is not counted in the HTTP host's requests.
    server.api().reply("/releases/feed/", 200, R"([{"version": "v2.0"}])");

    auto first = makeThread();
    const Events installed = run(*first);
    EXPECT_EQ(installed.back(), "patchFinished true");
    EXPECT_EQ(std::count(installed.begin(), installed.end(), "showRelease true"), 1);
    std::map<std::string, Written> before;
    for (const auto& [path, content] : contents) {
        EXPECT_EQ(game.read(path), content) << path;
        before[path] = writtenOf(game / path);
    }
    for (const char* own : {"hashcache.json", "version.txt"})
        before[own] = writtenOf(game / own);
    EXPECT_EQ(game.read("version.txt"), "2.0");
    const std::size_t firstRequests = server.http().requestCount();
    // Six requests: the manifest plus one for each of the five files.
    EXPECT_EQ(firstRequests, 6u);

    auto second = makeThread();
    const Events again = run(*second);
    EXPECT_EQ(again.back(), "patchFinished true");
    EXPECT_FALSE(std::count(again.begin(), again.end(), "showRelease true"));
    for (const auto& event : again)
        EXPECT_EQ(event.find("Downloading"), std::string::npos) << event;
    const auto requests = server.http().requests();
    ASSERT_EQ(requests.size(), firstRequests + 1);
    EXPECT_EQ(requests.back().path, "/linux2/patcher.json");
    // The game files, the cache and version.txt all keep their inode and time, so the second run
    // rewrote none of them.
    for (const auto& [path, written] : before)
        EXPECT_EQ(writtenOf(game / path), written) << path;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(game.path()))
        names.push_back(fs::relative(entry.path(), game.path()).string());
    std::sort(names.begin(), names.end());
    // Beside the game files, their folders, the cache and version.txt, no other file remains in
    // the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"data", "data/sub", "data/sub/world.bin", "game.bin",
                                               "hashcache.json", "launcher.update", "packs",
                                               "packs/music.bz2", "shared.pak", "version.txt"}));
}

TEST_F(PatchRun, RepairReplacesACorruptedFile) {
    const std::string a = "content of a";
    const std::string b = test::pattern(20000, 5);
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + sha256Hex(a) +
                            R"("}, "data/b.bin": {"path": "data", "hash": ")" + sha256Hex(b) +
                            R"("}}})");
    server.serveCompressed("/linux2/a.bin", a);
    server.serveCompressed("/linux2/data/b.bin", b);
    auto install = makeThread();
    ASSERT_EQ(run(*install).back(), "patchFinished true");

    // Damage that keeps the size and the time: only a repair notices it.
    const auto file = game / "data/b.bin";
    const auto time = fs::last_write_time(file);
    std::string damaged = b;
    // Flips one bit at byte 1000, keeping the size; the time is put back below, so the cache still
    // matches.
    damaged[1000] ^= 0x01;
    test::writeFile(file, damaged);
    fs::last_write_time(file, time);

    auto normal = makeThread();
    // A normal run trusts the cache and leaves the damaged bytes in place.
    EXPECT_EQ(run(*normal).back(), "patchFinished true");
    EXPECT_EQ(game.read("data/b.bin"), damaged);

    auto repair = makeThread({}, true);
    const Events events = run(*repair);
    EXPECT_EQ(events.back(), "patchFinished true");
    EXPECT_TRUE(std::count(events.begin(), events.end(),
                           "statusUpdate Repair complete: 1 damaged or missing file(s) replaced."));
    EXPECT_EQ(game.read("data/b.bin"), b);
    EXPECT_EQ(output.count(":LauncherPatcher: Repair re-downloaded 1 file(s): data/b.bin"), 1);
    // Only b.bin is downloaded again, as the last request shows.
    EXPECT_EQ(server.http().requests().back().path, "/linux2/data/b.bin.bz2");
}

TEST_F(PatchRun, ObsoleteFilesGoOnlyAfterAFullySuccessfulRun) {
    const std::string phase = "phase three";
    // The manifest does not list this file. It stays after a run with a failed file, and it is
    // removed only by a run that fully succeeds.
    game.write("resources/default/phase_qa.mf", "no longer used");
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"phase_3.mf": {"path": "resources/default", "hash": ")" +
                            prefix7(phase) + R"("}}})");
    server.serveCompressed("/linux2/resources/default/phase_3.mf", "a wrong file");
    auto failing = makeThread();
    const Events failed = run(*failing);
    EXPECT_EQ(failed.back(), "patchFinished false");
    EXPECT_EQ(game.read("resources/default/phase_qa.mf"), "no longer used");

    server.serveCompressed("/linux2/resources/default/phase_3.mf", phase);
    auto succeeding = makeThread();
    EXPECT_EQ(run(*succeeding).back(), "patchFinished true");
    EXPECT_FALSE(fs::exists(game / "resources/default/phase_qa.mf"));
    EXPECT_EQ(output.count(":LauncherPatcher: Removed resources/default/phase_qa.mf: no longer "
                           "part of the game"),
              1);
    const Lines order = output.lines();
    const auto removed = std::find(order.begin(), order.end(),
                                   ":LauncherPatcher: Removed resources/default/phase_qa.mf: no "
                                   "longer part of the game");
    ASSERT_NE(removed, order.end());
    // The removal is logged just before "Up to date.", at the end of the successful run.
    EXPECT_EQ(*(removed + 1), ":LauncherPatcher: Up to date.");
}

}  // namespace
}  // namespace launcher::patcher
