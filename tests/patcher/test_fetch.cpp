/*
 * Tests LauncherPatcher::fetch against a loopback HTTPS server. Server and transfer errors are
 * retried, and a failure in every attempt leaves the old file and no partial file. A 401 or a
 * malformed length ends the download at once. The tests also check throttled progress, the hidden
 * bar for unknown sizes, and which redirects are followed. The fixture's members build, in
 * declaration order, a game folder holding the old file, that folder as the working directory,
 * output capture, the servers, an unstarted thread and its recorder. Each test then checks the
 * file on disk, the captured log lines and the recorded signals.
 */
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/patcher/PatcherErrors.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::CapturedOutput;
using test::DownloadServer;
using test::RunRecorder;
using test::ScopedWorkingDir;
using test::TempDir;

// The label fetch is given, which appears unchanged inside the status texts.
constexpr const char* LABEL = "\"file.bin\" (File 1 / 1)";
const std::string OLD = "the previous version of the file";

// One patch run's download operation, called on the test's own thread: the
// thread object is not started, so its signals are delivered at once.
class Fetch : public ::testing::Test {
protected:
    // Every test starts with file.bin holding OLD, so a failed download can be told apart from one
    // that wrote the file.
    Fetch() { game.write("file.bin", OLD); }

    // Created on first use with the server's default services, and then kept for the rest of the
    // test.
    LauncherPatcher& patcher() {
        if (!m_patcher)
            m_patcher = std::make_unique<LauncherPatcher>(thread, "", false, "", server.services());
        return *m_patcher;
    }
    bool fetch(const std::string& path = "/linux2/file.bin") {
        // The target is a relative name, so it lands in the game folder that cwd has made current.
        return patcher().fetch(server.url(path), "file.bin", LABEL);
    }
    int linesStartingWith(const std::string& prefix) const {
        return static_cast<int>(output.startingWith(prefix).size());
    }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& event : recorder.events()) {
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        }
        return found;
    }

    // Declaration order matters: cwd needs game's path and the recorder needs the thread. Each is
    // built after what it uses and destroyed before it.
    TempDir game;
    ScopedWorkingDir cwd{game.path()};
    CapturedOutput output;
    DownloadServer server;
    LauncherPatcherThread thread;
    RunRecorder recorder{thread};

private:
    // Declared last, so it is destroyed before the thread it was given.
    std::unique_ptr<LauncherPatcher> m_patcher;
};

TEST_F(Fetch, RetriesUntilTheServerAnswers) {
    const std::string body = test::pattern(5000);
    std::atomic<int> calls{0};
    // The handler counts calls: the first two are answered with 503 "busy", and every later one
    // gets the body.
    server.http().on("*", "/linux2/file.bin",
                     [&](const httplib::Request&, httplib::Response& response) {
                         if (++calls <= 2) {
                             response.status = 503;
                             response.set_content("busy", "text/plain");
                         } else {
                             response.set_content(body, "application/octet-stream");
                         }
                     });
    const auto start = Clock::now();
    EXPECT_TRUE(fetch());
    // Each of the two failed attempts is followed by a 5-second wait, so the run takes at least
    // about 10 s.
    EXPECT_GE(Clock::now() - start, 9500ms);  // two pauses of 5 s

    const std::string url = server.url("/linux2/file.bin");
    EXPECT_EQ(test::readFile(game / "file.bin"), body);
    EXPECT_FALSE(fs::exists(game / "file.bin.part"));
    // Three attempts are logged: the two that got 503 and the one that succeeded.
    EXPECT_EQ(output.count(":LauncherPatcher: Downloading " + url), 3);
    EXPECT_EQ(output.count(":LauncherPatcher: Network error for " + url + ": HTTP 503 for " + url),
              2);
    EXPECT_EQ(output.count(":LauncherPatcher: Retry 1/3 for " + url + " in 5 seconds..."), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: Retry 2/3 for " + url + " in 5 seconds..."), 1);
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Failed to download"), 0);
    // One network-error status is set per failed attempt, then one download status. 5000 bytes is
    // 0.0048 MB, shown as 0.00 MB.
    const std::vector<std::string> statuses = {
        std::string("Network error while downloading ") + LABEL + ".",
        std::string("Network error while downloading ") + LABEL + ".",
        std::string("Downloading ") + LABEL + " (0.00 MB)...",
    };
    EXPECT_EQ(recorder.statuses(), statuses);
}

// A download that fails in every attempt, and what it leaves.
struct Failure {
    std::string name;
    std::function<void(DownloadServer&, const fs::path& game)> setUp;
    std::string logLine;  // expected three times; <url> stands for the URL
    // When set, this status is expected once per attempt; nullopt means no status is set at all.
    std::optional<std::string> status;
};

// Lets gtest print a case by its name.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class PermanentFailure : public Fetch, public ::testing::WithParamInterface<Failure> {};

// Replaces only the first "<url>" in the text.
std::string withUrl(std::string text, const std::string& url) {
    const auto at = text.find("<url>");
    if (at != std::string::npos)
        text.replace(at, 5, url);
    return text;
}

TEST_P(PermanentFailure, LeavesTheTargetAsItWasAndNoPartialFile) {
    const auto& failure = GetParam();
    // The server and folder are set up before patcher() creates the patcher.
    failure.setUp(server, game.path());
    EXPECT_FALSE(fetch());

    const std::string url = server.url("/linux2/file.bin");
    EXPECT_EQ(test::readFile(game / "file.bin"), OLD);
    // is_regular_file rather than exists, because one case leaves a directory at the partial path.
    EXPECT_FALSE(fs::is_regular_file(game / "file.bin.part"));
    // None of these failures counts as running out of space, the write error included.
    EXPECT_FALSE(patcher().outOfSpace);
    EXPECT_EQ(output.count(":LauncherPatcher: Downloading " + url), 3);
    EXPECT_EQ(linesStartingWith(withUrl(failure.logLine, url)), 3);
    // Three attempts give two retries, since none follows the last attempt.
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Retry "), 2);
    EXPECT_EQ(output.lines().back(),
              ":LauncherPatcher: Failed to download " + url + " after 3 attempts.");
    std::vector<std::string> statuses;
    if (failure.status)
        statuses.assign(3, *failure.status);
    EXPECT_EQ(recorder.statuses(), statuses);
    // Each reply head resets the bar and shows it only for a known size;
    // each attempt ends by hiding it.
    const auto heads = eventsStartingWith("progressUpdate 0").size();
    const auto shown = eventsStartingWith("progressVisible true").size();
    EXPECT_EQ(eventsStartingWith("progressVisible false").size(), 3 + heads - shown);
    EXPECT_EQ(recorder.events().back(), "progressVisible false");
}

const std::string NETWORK_STATUS = std::string("Network error while downloading ") + LABEL + ".";

// Each instance takes its test name from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Fetch, PermanentFailure,
    ::testing::Values(
        Failure{"AlwaysUnavailable",
                [](DownloadServer& server, const fs::path&) {
                    server.http().reply("/linux2/file.bin", 503, "busy");
                },
                ":LauncherPatcher: Network error for <url>: HTTP 503 for ", NETWORK_STATUS},
        Failure{"ClosesEarly",
                [](DownloadServer& server, const fs::path&) {
                    server.http().closeEarly("/linux2/file.bin", 100000, "only a part");
                },
                ":LauncherPatcher: Network error for <url>: Transfer failed for ", NETWORK_STATUS},
        Failure{"EmptyBody",
                [](DownloadServer& server, const fs::path&) {
                    // An empty 200 reply is not a network error, so no status text is set for it.
                    server.http().reply("/linux2/file.bin", 200, "");
                },
                ":LauncherPatcher: No data received for <url>", std::nullopt},
        Failure{"RedirectToPlainHttp",
                [](DownloadServer& server, const fs::path&) {
                    // A redirect from HTTPS to plain http is refused in every attempt.
                    server.http().redirect("/linux2/file.bin",
                                           "http://127.0.0.1:9/linux2/file.bin");
                },
                ":LauncherPatcher: Network error for <url>: Redirect refused for ", NETWORK_STATUS},
        Failure{"PartialFileCannotBeWritten",
                [](DownloadServer& server, const fs::path& game) {
                    server.http().reply("/linux2/file.bin", 200, "new content");
                    // A non-empty directory sits where the partial file goes, so writing it fails
                    // with "Is a directory".
                    fs::create_directories(game / "file.bin.part" / "inside");
                },
                ":LauncherPatcher: Error writing file.bin: Is a directory",
                "Error writing update: Is a directory"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

// A 401 throws NeedsLogin after a single attempt, with no retry and no partial file left behind.
TEST_F(Fetch, UnauthorizedNeedsLoginWithoutRetry) {
    server.http().reply("/linux2/file.bin", 401, "{}");
    EXPECT_THROW(fetch(), NeedsLogin);
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Downloading "), 1);
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Retry "), 0);
    EXPECT_FALSE(fs::exists(game / "file.bin.part"));
    EXPECT_EQ(test::readFile(game / "file.bin"), OLD);
    // The only signal is the final hide; there is no progress reset for the 401 reply.
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"progressVisible false"});
}

// 24 × 65,536 bytes is 1,572,864 bytes, or 1.50 MB. After the first 65,536 bytes the status reads
// 0.06 MB (0.0625), and progress is 65,536 × 100 / 1,572,864 = 4.17, shown as 4.
TEST_F(Fetch, StatusAndProgressAreThrottledAndExact) {
    // 23 chunks at once, then after a pause the 24th: 1,572,864 bytes.
    server.http().streamSlowly("/linux2/file.bin",
                               {std::string(23 * 65536, 'a'), std::string(65536, 'b')}, 1s);
    EXPECT_TRUE(fetch());
    EXPECT_EQ(fs::file_size(game / "file.bin"), 1572864u);

    const auto& events = recorder.events();
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(events[0], "progressUpdate 0");
    EXPECT_EQ(events[1], "progressVisible true");
    EXPECT_EQ(events[2], std::string("statusUpdate Downloading ") + LABEL + " (0.06 MB)...");
    EXPECT_EQ(events[3], "progressUpdate 4");
    // The last status shows the full 1.50 MB, followed by 100% and then hiding the bar.
    EXPECT_EQ(events[events.size() - 3],
              std::string("statusUpdate Downloading ") + LABEL + " (1.50 MB)...");
    EXPECT_EQ(events[events.size() - 2], "progressUpdate 100");
    EXPECT_EQ(events.back(), "progressVisible false");
    // Far fewer updates than the 24 chunks.
    EXPECT_LE(eventsStartingWith("statusUpdate").size(), 10u);
}

// The chunked reply carries no Content-Length: the provider writes 12 bytes at offset 0 and then
// ends. The bar is hidden both at the head and at the end.
TEST_F(Fetch, WithoutLengthTheBarStaysHidden) {
    server.http().on(
        "*", "/linux2/file.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t offset, httplib::DataSink& sink) {
                                                      if (offset == 0)
                                                          sink.write("chunked body", 12);
                                                      else
                                                          sink.done();
                                                      return true;
                                                  });
        });
    EXPECT_TRUE(fetch());
    EXPECT_EQ(test::readFile(game / "file.bin"), "chunked body");
    const std::vector<std::string> expected = {
        "progressUpdate 0", "progressVisible false",
        std::string("statusUpdate Downloading ") + LABEL + " (0.00 MB)...",
        "progressVisible false"};
    EXPECT_EQ(recorder.events(), expected);
}

TEST_F(Fetch, FollowsRedirectsToHttps) {
    server.http().redirect("/linux2/file.bin", server.url("/moved/file.bin"));
    server.http().reply("/moved/file.bin", 200, "moved content");
    EXPECT_TRUE(fetch());
    EXPECT_EQ(test::readFile(game / "file.bin"), "moved content");
}

TEST_F(Fetch, ARedirectTakesNoTrustAlongToAnotherAddress) {
    // The test CA vouches for 127.0.0.1 only; "localhost" (the same server,
    // whose certificate names it too) would need the system's CAs.
    auto services = server.services();
    const std::string ca = server.caPath();
    services.trust = [ca](std::string_view url) {
        return url.find("://127.0.0.1:") != std::string_view::npos ? net::TlsTrust::only(ca)
                                                                   : net::TlsTrust::normal();
    };
    LauncherPatcher run(thread, "", false, "", services);
    // The redirect goes to the same server under the name localhost. fetch refuses it in all three
    // attempts and never requests the moved path.
    server.http().redirect("/linux2/file.bin",
                           server.http().urlWithHost("localhost", "/moved/file.bin"));
    server.http().reply("/moved/file.bin", 200, "moved content");

    // Uses this local patcher, not the fixture's, so that the custom trust function applies.
    EXPECT_FALSE(run.fetch(server.url("/linux2/file.bin"), "file.bin", LABEL));
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Network error for " +
                                server.url("/linux2/file.bin") + ": Redirect refused for "),
              3);
    for (const auto& request : server.http().requests())
        EXPECT_NE(request.path, "/moved/file.bin");
    EXPECT_EQ(test::readFile(game / "file.bin"), OLD);
}

// A Content-Length with non-digits after the number throws invalid_argument out of fetch after one
// attempt, without a retry.
TEST_F(Fetch, NonNumericLengthLeavesTheDownloadAtOnce) {
    server.http().reply("/linux2/file.bin", 200, "content", {{"Content-Length", "12abc"}});
    try {
        // The result is not checked, because fetch is expected to throw.
        fetch();
        ADD_FAILURE() << "the download went on";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Content-Length is not a whole number: '12abc'");
    }
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Downloading "), 1);
    EXPECT_EQ(linesStartingWith(":LauncherPatcher: Retry "), 0);
    EXPECT_FALSE(fs::exists(game / "file.bin.part"));
    EXPECT_EQ(test::readFile(game / "file.bin"), OLD);
}

}  // namespace
}  // namespace launcher::patcher
