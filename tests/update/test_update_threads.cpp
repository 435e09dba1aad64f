/*
 * Tests the update check thread and the background download thread against the fixture's local
 * server. offer publishes a manifest signed with the fixture's key that offers 1.7.22 to this
 * 1.7.21 launcher, and runCheck starts a check, records each signal as text in the order it
 * arrives and waits for checkFinished. Each result is compared as a whole QVariantMap: action
 * "none", "optional" or "required", plus "path" when a verified installer is on disk, or "error"
 * when a required download failed. Other cases cover a manifest fetched early at startup and a
 * download that runs alone in the background.
 */
#include "launcher/globals/JsonVariant.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateCheckThread.h"
#include "launcher/update/UpdateDownloadThread.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>
#include <QObject>

#include <filesystem>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::LogRecorder;

// A fixed 1,000,000-byte pattern so that one missing or extra byte changes the hash and the size;
// the i / 509 term keeps it from repeating every 256 bytes.
std::string installerBytes() {
    std::string bytes(1000000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 509) & 0xff);
    return bytes;
}

// Every signal of a check, in the order the GUI thread receives them.
struct CheckRun {
    std::vector<std::string> emitted;
    QVariantMap result;
};

CheckRun runCheck(UpdateCheckThread& thread) {
    CheckRun run;
    // The connections belong to this local object, so they are cut when runCheck returns even
    // though the lambdas capture locals by reference; because it lives in this thread, signals
    // from the worker arrive here as queued calls.
    QObject context;
    auto& s = run.emitted;
    QObject::connect(&thread, &UpdateCheckThread::statusUpdate, &context,
                     [&](const QString& text) { s.push_back("status " + text.toStdString()); });
    QObject::connect(&thread, &UpdateCheckThread::progressUpdate, &context,
                     [&](int percent) { s.push_back("progress " + std::to_string(percent)); });
    QObject::connect(&thread, &UpdateCheckThread::progressVisible, &context,
                     [&](bool visible) { s.push_back(visible ? "visible" : "hidden"); });
    QObject::connect(&thread, &UpdateCheckThread::updateFound, &context,
                     [&](const QVariantMap& info) {
                         // updateFound carries only the version, not the whole record.
                         EXPECT_EQ(info.keys(), QStringList{"version"});
                         s.push_back("found " + info.value("version").toString().toStdString());
                     });
    bool finished = false;
    QObject::connect(&thread, &UpdateCheckThread::checkFinished, &context,
                     [&](const QVariantMap& result) {
                         s.push_back("finished");
                         run.result = result;
                         finished = true;
                     });
    thread.start();
    EXPECT_TRUE(test::waitUntil([&] { return finished; }));
    // checkFinished can arrive before run() has returned, so the thread is joined before it can be
    // destroyed.
    thread.wait();
    return run;
}

class UpdateThreads : public ::testing::Test, public test::UpdaterFixture {
protected:
    std::string installer = installerBytes();
    std::string installerUrl = url("/files/setup_1.7.22.exe");
    fs::path installerPath() const { return installDir() / "launcher-updates/setup_1.7.22.exe"; }

    // Publishes a stable manifest offering 1.7.22 to this 1.7.21 launcher.
    Json offer(const std::string& minVersion, int rollout = 100,
               std::optional<std::string> notes = std::nullopt) {
        // A minVersion above the running 1.7.21 makes the update required ("1.7.22"); "1.7.0"
        // leaves it optional.
        const Json entry = test::entryFor("1.7.22", minVersion, installerUrl, installer);
        publish("stable", key.sign(test::manifestWith("stable", entry, rollout, notes)));
        return entry;
    }
    // The record a check returns for an offer; path or error are added by the cases that expect
    // them.
    QVariantMap updateRecord(const std::string& action, const Json& entry,
                             const QString& notes = "") const {
        return {{"action", QString::fromStdString(action)},
                {"version", "1.7.22"},
                {"notes", notes},
                {"kind", "nsis"},
                {"entry", jsonToVariant(entry)}};
    }
    std::unique_ptr<UpdateCheckThread> check(QStringList skip = {},
                                             std::shared_ptr<EarlyManifestFetch> early = nullptr) {
        // The second argument is a fixed install id of 32 hex digits, so the rollout decision is
        // the same on every run.
        return std::make_unique<UpdateCheckThread>("stable", "0123456789abcdef0123456789abcdef",
                                                   skip, std::move(early), env);
    }
    std::size_t installerRequests() const {
        std::size_t count = 0;
        // Adds 1 for each request to the installer's path, so the count shows whether a check
        // downloaded anything.
        for (const auto& request : server.requests())
            count += request.path == "/files/setup_1.7.22.exe";
        return count;
    }
    // The signals of a check that downloads nothing: one status, the progress hidden, then the
    // end.
    const std::vector<std::string> quiet{"status Checking for launcher updates...", "hidden",
                                         "finished"};
};

// The manifest offers the version already running, so the result is "none"; the log line gives
// version, minimum, rollout and the decision.
TEST_F(UpdateThreads, NoUpdate) {
    const Json entry = test::entryFor("1.7.21", "1.7.0", installerUrl, installer);
    publish("stable", key.sign(test::manifestWith("stable", entry)));
    LogRecorder log;
    auto thread = check();
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted, quiet);
    EXPECT_EQ(run.result, (QVariantMap{{"action", "none"}}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{":LauncherUpdater: stable manifest for win64: "
                                                    "1.7.21 (min 1.7.0, rollout 100%): none"});
}

TEST_F(UpdateThreads, SkippedOrOutsideTheRolloutShowsTheOffer) {
    // A newer version that was skipped, or a rollout of 0%, still gives "none", while the log line
    // shows what was on offer.
    const std::pair<QStringList, int> cases[] = {{{"1.7.22"}, 100}, {{}, 0}};
    for (const auto& [skip, rollout] : cases) {
        SCOPED_TRACE(rollout);
        offer("1.7.0", rollout);
        LogRecorder log;
        auto thread = check(skip);
        const CheckRun run = runCheck(*thread);
        EXPECT_EQ(run.result, (QVariantMap{{"action", "none"}}));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      ":LauncherUpdater: stable manifest for win64: 1.7.22 (min 1.7.0, "
                      "rollout " +
                      std::to_string(rollout) + "%): none"});
    }
}

TEST_F(UpdateThreads, NoEntryForThisSystem) {
    // Linux has no update platform name, so the manifest holds no entry for it.
    env.platform = Platform::Linux;
    offer("1.7.0");
    LogRecorder log;
    auto thread = check();
    EXPECT_EQ(runCheck(*thread).result, (QVariantMap{{"action", "none"}}));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  ":LauncherUpdater: stable manifest for no platform: no entry: none"});
}

TEST_F(UpdateThreads, OptionalNotYetDownloaded) {
    const Json entry = offer("1.7.0", 100, "Fixes.");
    auto thread = check();
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted, quiet);
    EXPECT_EQ(run.result, updateRecord("optional", entry, "Fixes."));
    // An optional update is only reported; the check does not fetch its installer.
    EXPECT_EQ(installerRequests(), 0u);
}

TEST_F(UpdateThreads, AMatchingInstallerOnDiskIsReusedOptionalOrRequired) {
    for (const char* minVersion : {"1.7.0", "1.7.22"}) {
        SCOPED_TRACE(minVersion);
        const Json entry = offer(minVersion);
        // An installer that matches the manifest is written where downloads go, before the check
        // runs.
        fs::create_directories(installerPath().parent_path());
        test::writeFile(installerPath(), installer);
        LogRecorder log;
        auto thread = check();
        const CheckRun run = runCheck(*thread);
        EXPECT_EQ(run.emitted, quiet);
        QVariantMap expected =
            updateRecord(std::string(minVersion) == "1.7.0" ? "optional" : "required", entry);
        expected.insert("path", QString::fromStdString(installerPath().string()));
        EXPECT_EQ(run.result, expected);
        // The file already on disk is used as it is, so no request reaches the installer URL in
        // either round.
        EXPECT_EQ(log.lines().back(), ":LauncherUpdater: Launcher 1.7.22 is already downloaded");
    }
    EXPECT_EQ(installerRequests(), 0u);
}

TEST_F(UpdateThreads, RequiredIsDownloadedWithProgress) {
    // Required: the check downloads it at once, sending "found" before the download starts.
    const Json entry = offer("1.7.22");
    server.reply("/files/setup_1.7.22.exe", 200, installer);
    auto thread = check();
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted,
              (std::vector<std::string>{"status Checking for launcher updates...", "found 1.7.22",
                                        "status Downloading launcher 1.7.22...", "progress 0",
                                        "visible", "progress 26", "progress 52", "progress 78",
                                        "progress 100", "hidden", "finished"}));
    QVariantMap expected = updateRecord("required", entry);
    expected.insert("path", QString::fromStdString(installerPath().string()));
    EXPECT_EQ(run.result, expected);
    EXPECT_EQ(test::readFile(installerPath()), installer);
}

TEST_F(UpdateThreads, RequiredDownloadFailed) {
    const Json entry = offer("1.7.22");
    // The body is one byte short, so progress stops at 99, verification fails, and the partial
    // file is deleted.
    server.reply("/files/setup_1.7.22.exe", 200, installer.substr(1));
    LogRecorder log;
    auto thread = check();
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted,
              (std::vector<std::string>{"status Checking for launcher updates...", "found 1.7.22",
                                        "status Downloading launcher 1.7.22...", "progress 0",
                                        "visible", "progress 26", "progress 52", "progress 78",
                                        "progress 99", "hidden", "finished"}));
    QVariantMap expected = updateRecord("required", entry);
    // The record holds a short error while the log gives the exact reason.
    expected.insert("error", "download failed");
    EXPECT_EQ(run.result, expected);
    EXPECT_EQ(log.lines().back(),
              ":LauncherUpdater: Download of the required update failed: "
              "download does not match the signed manifest");
    EXPECT_FALSE(fs::exists(installerPath()));
}

TEST_F(UpdateThreads, RequiredDownloadCancelledAtShutDown) {
    offer("1.7.22");
    // The server sends the headers and then stalls, so the download can only end through
    // cancellation.
    server.hangAfterHead("/files/setup_1.7.22.exe", 200, installer.size());
    LogRecorder log;
    auto thread = check();
    QVariantMap result;
    QObject::connect(thread.get(), &UpdateCheckThread::checkFinished,
                     [&](const QVariantMap& record) { result = record; });
    thread->start();
    // Three requests: the manifest's two files plus the installer, so the interruption comes while
    // the download is under way.
    ASSERT_TRUE(server.waitForRequests(3));
    thread->requestInterruption();
    ASSERT_TRUE(test::waitUntil([&] { return !result.isEmpty(); }));
    EXPECT_EQ(result.value("error"), "download failed");
    EXPECT_EQ(log.lines().back(),
              ":LauncherUpdater: Download of the required update failed: cancelled");
}

TEST_F(UpdateThreads, AFailedFetchIsNoUpdate) {
    // A manifest signed by a key that is not trusted fails the check; this is logged but reported
    // only as "none".
    test::SigningKey stranger{dir};
    publish("stable", stranger.sign(test::manifestWith(
                          "stable", test::entryFor("1.7.22", "1.7.22", installerUrl, installer))));
    LogRecorder log;
    auto thread = check();
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted, quiet);
    EXPECT_EQ(run.result, (QVariantMap{{"action", "none"}}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{":LauncherUpdater: Update check failed: "
                                                    "signature does not match any trusted key"});
}

TEST_F(UpdateThreads, TheEarlyFetchServesTheCheckOfItsChannel) {
    const Json entry = offer("1.7.0");
    auto early = std::make_shared<EarlyManifestFetch>("stable", env);
    // Completes the early fetch first, so the check finds its result ready.
    early->result();
    LogRecorder log;
    auto thread = check({}, early);
    EXPECT_EQ(thread->early(), early);
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.result, updateRecord("optional", entry));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(log.lines()[0].starts_with(":LauncherUpdater: Manifest fetched at startup in "));
    EXPECT_TRUE(log.lines()[0].ends_with(" ms"));
    // Only the early fetch's two requests were made; the check sent none of its own.
    EXPECT_EQ(server.requestCount(), 2u);  // the early fetch's two files only

    // Made for another channel, it is not used: the check fetches its own.
    auto beta = std::make_shared<EarlyManifestFetch>("beta", env);
    auto other = check({}, beta);
    // An early fetch made for another channel is dropped when the thread is built, and the check
    // fetches the manifest itself.
    EXPECT_EQ(other->early(), nullptr);
    EXPECT_EQ(runCheck(*other).result, updateRecord("optional", entry));
}

TEST_F(UpdateThreads, AFailedEarlyFetchEndsTheCheckWithOneLine) {
    // The early fetch gets a 404 for the manifest.
    server.reply("/launcher/stable.json", 404, "gone");
    auto early = std::make_shared<EarlyManifestFetch>("stable", env);
    early->result();
    const std::size_t asked = server.requestCount();
    LogRecorder log;
    auto thread = check({}, early);
    const CheckRun run = runCheck(*thread);
    EXPECT_EQ(run.emitted, quiet);
    EXPECT_EQ(run.result, (QVariantMap{{"action", "none"}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with(":LauncherUpdater: Update check failed: HTTP 404 for "));
    // The early failure is reused: the check logs it once and sends no new request.
    EXPECT_EQ(server.requestCount(), asked);
}

TEST_F(UpdateThreads, BackgroundDownloadGivesThePathOrNothing) {
    const Json entry = test::entryFor("1.7.22", "1.7.0", installerUrl, installer);
    // The second body is one byte longer than the manifest says, so it fails verification.
    const std::pair<std::string, bool> cases[] = {{installer, true}, {installer + "x", false}};
    for (const auto& [body, verified] : cases) {
        SCOPED_TRACE(verified);
        server.reply("/files/setup_1.7.22.exe", 200, body);
        LogRecorder log;
        // The entry as the check's record carries it.
        UpdateDownloadThread thread(jsonToVariant(entry).toMap(), env);
        std::optional<QString> path;
        QObject::connect(&thread, &UpdateDownloadThread::downloaded,
                         [&](const QString& downloaded) { path = downloaded; });
        thread.start();
        ASSERT_TRUE(test::waitUntil([&] { return path.has_value(); }));
        // downloaded is sent whether or not the download succeeds: with the verified file's path,
        // or with an empty string when it fails.
        EXPECT_EQ(*path, verified ? QString::fromStdString(installerPath().string()) : QString());
        if (!verified) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{
                                       ":LauncherUpdater: Background download of launcher 1.7.22 "
                                       "failed: download is larger than the manifest says"});
        }
    }
}

}  // namespace
}  // namespace launcher
