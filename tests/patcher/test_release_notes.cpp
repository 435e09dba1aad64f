/*
 * Tests the patcher's release-notes step, which compares a saved version.txt in the working folder
 * with the server's version and the newest item of a release feed, then may show the notes and
 * rewrite the file. Each case runs in a fresh temporary game folder set as the working directory,
 * with captured log output, a local server answering the feed, and a recorder of the thread's
 * signals. The decision table drives _handleReleaseNotes and checks the events, the file
 * afterwards, the log lines and the single feed request. Smaller tests cover an unwritable file,
 * an unreachable feed and the helpers that parse feed versions and read or write the saved
 * version.
 */
#include "launcher/globals/globals.h"
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/patcher/ReleaseNotes.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using test::CapturedOutput;
using test::DownloadServer;
using test::RunRecorder;
using test::ScopedWorkingDir;
using test::TempDir;

// Expected once exactly when version.txt is absent or holds only whitespace; the table derives
// this from the saved text rather than storing it per case.
constexpr const char* CREATING = ":LauncherPatcher: Creating version.txt and showing latest notes.";
// Prefix of the one failure line; a case's feedLog is appended to it and the result must begin the
// logged line.
constexpr const char* FEED_FAILED = ":LauncherPatcher: Failed to fetch release notes feed: ";

// One row: the inputs (saved file, feed reply, server version) and the expected results (shown
// notes, file content, failure text).
struct Case {
    std::string name;
    std::optional<std::string> saved;  // version.txt; nothing: no file
    // HTTP status the local server gives for the feed path; 404 and 503 make the fetch fail.
    int feedStatus;
    std::string feedBody;
    std::string serverVersion;
    // True expects exactly one "showRelease true" event; false expects no event at all.
    bool shown;
    std::optional<std::string> after;  // version.txt afterwards
    std::string feedLog;               // start of the failure line; "" for none
};

// Builds a two-item list with the given version text first, followed by an older item.
std::string feed(const std::string& version) {
    return R"([{"version": ")" + version + R"(", "title": "Notes"}, {"version": "v0.1"}])";
}

TEST(ReleaseNotes, DecisionTable) {
    // "feed at the server's version": saved 1.1, feed v1.2 yields 1.2, which equals the server's
    // 1.2 and differs from the saved text, so the notes show and 1.2 is written. "feed still
    // behind": the feed's 1.1 does not equal 1.2, so nothing changes. A missing file shows the
    // notes even when the feed fails with 404.
    const std::vector<Case> cases = {
        {"first showing", std::nullopt, 404, "", "1.2", true, "1.2", "HTTP 404 for "},
        {"first showing for dev", std::nullopt, 200, feed("v9"), "dev", true, "dev", ""},
        {"blank file counts as missing", " \n\t\n", 200, feed("v1.2"), "1.2", true, "1.2", ""},
        {"same version with a newline", "1.2\n", 200, feed("v1.2"), "1.2", false, "1.2\n", ""},
        {"feed at the server's version", "1.1", 200, feed("v1.2"), "1.2", true, "1.2", ""},
        {"feed still behind", "1.1", 200, feed("v1.1"), "1.2", false, "1.1", ""},
        {"nothing new", "1.2", 200, feed("v1.2"), "1.2", false, "1.2", ""},
        {"second v ends the feed version", "1.1", 200, feed("v1.2-v2"), "1.2-v2", false, "1.1", ""},
        {"text before the v is dropped", "1.1", 200, feed("release v1.2"), "1.2", true, "1.2", ""},
        {"dev never from the feed", "1.1", 200, feed("vdev"), "dev", false, "1.1", ""},
        {"test never from the feed", "1.1", 200, feed("vtest"), "test", false, "1.1", ""},
        {"a named distribution by its name", "1.1", 200, feed("vqa"), "qa", true, "qa", ""},
        {"version without v", "1.1", 200, feed("1.2"), "1.2", false, "1.1",
         "the version '1.2' has no \"v\""},
        {"empty feed", "1.1", 200, "[]", "1.2", false, "1.1", "the feed is not a list"},
        {"feed of another shape", "1.1", 200, R"({"version": "v1.2"})", "1.2", false, "1.1",
         "the feed is not a list"},
        {"item without a text version", "1.1", 200, R"([{"version": 12}])", "1.2", false, "1.1",
         "the newest release has no \"version\" text"},
        {"server error", "1.1", 503, feed("v1.2"), "1.2", false, "1.1", "HTTP 503 for "},
        {"web page", "1.1", 200, "<html>maintenance</html>", "1.2", false, "1.1",
         "[json.exception.parse_error"},
    };
    // Every helper is built anew inside the loop, so each case starts from an empty folder, an
    // empty capture and a server with no requests.
    for (const auto& c : cases) {
        TempDir game;
        // version.txt is addressed relative to the working folder, which is why the temporary
        // folder becomes the working directory.
        const ScopedWorkingDir cwd(game.path());
        const CapturedOutput output;
        const DownloadServer server;
        LauncherPatcherThread thread;
        const RunRecorder recorder(thread);
        // A nullopt saved value writes no file, which is the first-showing path.
        if (c.saved)
            game.write("version.txt", *c.saved);
        server.api().reply("/releases/feed/", c.feedStatus, c.feedBody);

        LauncherPatcher run(thread, "", false, "", server.services());
        run._handleReleaseNotes(c.serverVersion);

        const auto& events = recorder.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "showRelease true"), c.shown ? 1 : 0)
            << c.name;
        // The total size also shows that no other signal is emitted besides the notes.
        EXPECT_EQ(events.size(), c.shown ? 1u : 0u) << c.name;
        if (c.after) {
            EXPECT_EQ(game.read("version.txt"), *c.after) << c.name;
        }
        // Whitespace-only content counts as missing: " \n\t\n" in "blank file counts as missing"
        // expects the creation line.
        const bool missing = !c.saved || c.saved->find_first_not_of(" \t\r\n") == std::string::npos;
        EXPECT_EQ(output.count(CREATING), missing ? 1 : 0) << c.name;
        const auto failures = output.startingWith(FEED_FAILED);
        if (c.feedLog.empty()) {
            EXPECT_TRUE(failures.empty()) << c.name;
        } else {
            ASSERT_EQ(failures.size(), 1u) << c.name;
            // rfind at position 0 is a starts-with check, so the URL or parser detail after the
            // expected text may vary.
            EXPECT_EQ(failures[0].rfind(FEED_FAILED + c.feedLog, 0), 0u) << failures[0];
        }
        // The feed is asked in every run, also after a first showing.
        ASSERT_EQ(server.api().requestCount(), 1u) << c.name;
        EXPECT_EQ(server.api().requests()[0].header("User-Agent"), HTTP_USER_AGENT);
        // The step uses only the API side of the server, never the file-download side.
        EXPECT_EQ(server.http().requestCount(), 0u);
    }
}

// Two runs against a directory named version.txt: each treats the file as missing, shows the notes
// and logs the failed write, since nothing was saved by the first run.
TEST(ReleaseNotes, UnwritableFileStillShowsTheNotes) {
    // A folder in the file's place: it cannot be read or written, as in a
    // read-only game folder.
    TempDir game;
    const ScopedWorkingDir cwd(game.path());
    const CapturedOutput output;
    const DownloadServer server;
    LauncherPatcherThread thread;
    const RunRecorder recorder(thread);
    fs::create_directories(game / "version.txt");
    for (int run = 0; run < 2; ++run) {
        LauncherPatcher patcher(thread, "", false, "", server.services());
        patcher._handleReleaseNotes("1.2");
    }
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"showRelease true", "showRelease true"}));
    EXPECT_EQ(output.count(CREATING), 2);
    EXPECT_EQ(output.count(":LauncherPatcher: Could not write version.txt: Is a directory"), 2);
}

// Port 1 on loopback normally refuses connections, so the fetch fails; one failure line is
// expected and the saved 1.1 stays.
TEST(ReleaseNotes, UnreachableFeedEndsQuickly) {
    TempDir game;
    const ScopedWorkingDir cwd(game.path());
    game.write("version.txt", "1.1");
    const CapturedOutput output;
    const DownloadServer server;
    LauncherPatcherThread thread;
    auto services = server.services();
    services.releaseFeedUrl = "https://127.0.0.1:1/releases/feed/";
    LauncherPatcher run(thread, "", false, "", services);
    run._handleReleaseNotes("1.2");
    EXPECT_EQ(output.startingWith(FEED_FAILED).size(), 1u);
    EXPECT_EQ(game.read("version.txt"), "1.1");
}

// feedVersionOf takes the text after the first lowercase "v" up to the next "v"; "vv1" gives an
// empty version, and text without a lowercase "v" gives none.
TEST(ReleaseNotes, FeedVersionOf) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"v1.2.3", "1.2.3"},   {"v1.2v3", "1.2"},      {"release v2", "2"}, {"v", ""},
        {"1.2", std::nullopt}, {"V1.2", std::nullopt}, {"vv1", ""},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(feedVersionOf(text), version) << text;
}

// An absent file reads as empty, surrounding CR, LF and blanks are trimmed, and a file one byte
// over MAX_VERSION_FILE_BYTES reads as empty too.
TEST(ReleaseNotes, SavedVersionIsReadStrippedAndBounded) {
    TempDir game;
    const ScopedWorkingDir cwd(game.path());
    EXPECT_EQ(readSavedVersion(), "");
    game.write("version.txt", "\r\n 1.2 \n");
    EXPECT_EQ(readSavedVersion(), "1.2");
    game.write("version.txt", std::string(MAX_VERSION_FILE_BYTES + 1, 'x'));
    EXPECT_EQ(readSavedVersion(), "");
    // writeVersionFile returns a falsy value on success and replaces the oversized content.
    EXPECT_FALSE(writeVersionFile("2.0"));
    EXPECT_EQ(game.read("version.txt"), "2.0");
}

}  // namespace
}  // namespace launcher::patcher
