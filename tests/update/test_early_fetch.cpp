/*
 * Tests EarlyManifestFetch, which begins fetching a channel's manifest on a named background
 * thread as soon as it is constructed. The fixture serves the manifest behind a promise, so a test
 * can see result() block and then release it. The tests then check that repeated result() calls
 * give the same manifest or the same error, and that elapsed() counts from construction. The last
 * test runs a separate child program against a server that trickles bytes, to show the process
 * ends without waiting for the fetch.
 */
#include "launcher/update/EarlyManifestFetch.h"
#include "tests/support/QtWait.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

class EarlyFetch : public ::testing::Test, public test::UpdaterFixture {
protected:
    // The manifest the tests sign and serve: one "stable" entry for version 1.7.22, pointing at an
    // installer URL on the fixture's server.
    test::Json manifest = test::manifestWith(
        "stable", test::entryFor("1.7.22", "1.7.0", url("/files/setup_1.7.22.exe"), "installer"));

    // The manifest is answered only once the test opens the gate.
    void serveBehindGate(const test::SignedManifest& files) {
        // The handler blocks in the server's request thread until the gate opens, so the fetch's
        // manifest request stays open while the test looks; the signature is answered at once.
        server.on("*", "/launcher/stable.json",
                  [this, files](const httplib::Request&, httplib::Response& response) {
                      gateOpened.wait();
                      response.set_content(files.json, "application/json");
                  });
        server.reply("/launcher/stable.json.sig", 200, files.sig);
    }

    std::promise<void> gate;
    // Shared, so the handler can wait on it from the server's thread while the test keeps the
    // promise; set_value() releases every waiting request.
    std::shared_future<void> gateOpened = gate.get_future().share();
};

// The names of this process's threads, as the system shows them.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    // Each entry of /proc/self/task is one thread of this process; its comm file holds that
    // thread's name followed by a newline, which is trimmed.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = test::readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}

TEST_F(EarlyFetch, ResultWaitsForTheFetchThenGivesTheSameManifestEveryTime) {
    serveBehindGate(key.sign(manifest));
    const EarlyManifestFetch early("stable", env);
    // Its own count began before this.
    const auto built = Clock::now();
    // The first request proves the fetch thread is running before result() is tried.
    ASSERT_TRUE(server.waitForRequests(1));

    // result() runs on its own thread because it blocks until the gated response has been handled.
    auto waiting = std::async(std::launch::async, [&] { return early.result(); });
    // The manifest has not been answered yet: result() is still waiting.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(early.elapsed(), std::nullopt);
    const auto names = threadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), EarlyManifestFetch::threadName()), names.end());
    // Linux keeps thread names to 15 characters, so the name is cut to this length.
    EXPECT_EQ(EarlyManifestFetch::threadName(), "EarlyManifestFe");
    // Taken before the gate opens, so opened - built is a lower bound on the time from
    // construction to the answer.
    const auto opened = Clock::now();
    gate.set_value();

    const auto first = waiting.get();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first.value().at("platforms").at("win64").at("version"), "1.7.22");
    const auto second = early.result();
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), first.value());
    // Counted from construction, not from the thread's start.
    ASSERT_TRUE(early.elapsed());
    // elapsed() is in seconds, so the lower bound is converted to seconds as a double before
    // comparing.
    EXPECT_GE(*early.elapsed(), std::chrono::duration<double>(opened - built).count());
    // Two requests, the manifest and its signature: the second result() does not fetch again.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(early.channel(), "stable");
}

TEST_F(EarlyFetch, AFailedFetchGivesItsErrorOnEveryCall) {
    test::SigningKey stranger{dir};
    // Signed with a key the environment does not trust, so the signature check fails.
    publish("stable", stranger.sign(manifest));
    const EarlyManifestFetch early("stable", env);
    for (int call = 0; call < 3; ++call) {
        const auto outcome = early.result();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, UpdateError::Kind::Manifest);
        EXPECT_EQ(outcome.error().message, "signature does not match any trusted key");
    }
    // elapsed() is set once the fetch has ended, even when it failed.
    EXPECT_TRUE(early.elapsed());
}

TEST(EarlyFetchProcess, TheProcessEndsWithoutWaitingForTheFetch) {
    test::LoopbackServer server;
    // The manifest trickles in for minutes, a byte a second, never silent
    // for the fetch's ten seconds: a process that waited for the fetch would
    // outlast any wait below.
    server.streamSlowly("/launcher/stable.json", std::vector<std::string>(600, " "),
                        std::chrono::seconds(1));
    // The child gets the URL pattern with {channel} still in it and is told to go on only once its
    // fetch request is open on the server.
    QProcess child;
    child.start(QStringLiteral(EARLY_FETCH_CHILD),
                {QString::fromStdString(server.url("/launcher/{channel}.json"))});
    ASSERT_TRUE(child.waitForStarted(60000));
    ASSERT_TRUE(server.waitForRequests(1));
    child.write("go\n");
    // The child must end within the fault bound and print only "returning", although the fetch's
    // response is still trickling in.
    ASSERT_TRUE(child.waitForFinished(test::FAULT_BOUND_MS)) << "the process waited for the fetch";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput().toStdString(), "returning\n");
}

}  // namespace
}  // namespace launcher
