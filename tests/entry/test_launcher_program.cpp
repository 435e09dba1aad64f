// The real Linux launcher as a process: the maintenance option, the health
// check, the refusal beside a launcher that holds the update lock, a start
// through the launcher's runtime, and a start that cannot make its log.
// Every test runs against its own private Secret Service and home
// (tests/support/with-secret-service.sh).
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/logins/SavedLogins.h"
#include "launcher/update/LauncherUpdater.h"
#include "tests/entry/LauncherInstall.h"
#include "tests/platform/LockHolder.h"
#include "tests/startup/ChildProcess.h"
#include "tests/support/QtWait.h"
#include "tests/support/XvfbDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::SavedLogins;
using launcher::test::ChildOptions;
using launcher::test::ChildResult;
using launcher::test::contains;
using launcher::test::environmentWith;
using launcher::test::LauncherInstall;
using launcher::test::LockHolder;
using launcher::test::readFile;
using launcher::test::runChild;
using launcher::test::writeFile;

namespace {

// The launcher in its working folder, without a display: these runs never
// show a window.
ChildResult runLauncher(const LauncherInstall& launcher, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}) {
    ChildOptions options;
    options.argv = {launcher.program().string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDir = launcher.work();
    std::vector<std::string> add = {"QT_QPA_PLATFORM=offscreen"};
    add.insert(add.end(), environment.begin(), environment.end());
    options.environment = environmentWith({"DISPLAY", "QT_QPA_PLATFORM"}, add);
    return runChild(options);
}

// Some per-run logs of earlier runs, oldest first.
std::vector<std::string> writeOldLogs(const LauncherInstall& launcher, int count) {
    std::vector<std::string> names;
    fs::create_directories(launcher.logFolder());
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "launcher-%02d0101_1200%02d.log", 10 + i / 60, i % 60);
        names.emplace_back(name);
        writeFile(launcher.logFolder() / name, "an earlier run\n");
    }
    return names;
}

}  // namespace

TEST(LauncherProgram, HealthCheckWritesTheMarkAndEndsBesideAHeldLock) {
    const LauncherInstall launcher;
    LockHolder holder;
    ASSERT_EQ(holder.start(launcher.work() / "launcher-updating.lock"), "held");
    const std::vector<std::string> old = writeOldLogs(launcher, 35);
    writeFile(launcher.logFolder() / "launcher-notes.log", "sorts after every dated log\n");
    writeFile(launcher.logFolder() / "other.txt", "not a per-run log\n");
    // A crafted nonce stays one text: it cannot add members to the mark.
    const std::string nonce = "0f\", \"version\": \"9.9.9";

    const ChildResult run =
        runLauncher(launcher, {"--health-check"},
                    {std::string(launcher::updater::HEALTH_NONCE_ENV) + "=" + nonce});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto mark = nlohmann::json::parse(readFile(launcher.healthFile()));
    EXPECT_EQ(mark.size(), 3u);
    EXPECT_EQ(mark.at("version"), launcher::LAUNCHER_VERSION);
    EXPECT_EQ(mark.at("nonce"), nonce);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(mark.at("time").get<double>(), now, 120);
    EXPECT_FALSE(fs::exists(launcher.healthFile().string() + ".part"));

    // The core and its window were built; the lock was not asked.
    const std::string log = launcher.newestRunLog();
    EXPECT_TRUE(contains(log, ":LauncherCore: Initializing...\n")) << log;
    EXPECT_TRUE(contains(log, ":LauncherGUI: Initializing...\n")) << log;
    EXPECT_TRUE(contains(log, ":launcher: Health check passed\n")) << log;
    EXPECT_FALSE(contains(log, "Another launcher is updating")) << log;
    EXPECT_FALSE(contains(log, "self-update")) << log;
    // The console got the same lines.
    EXPECT_TRUE(contains(run.out, ":launcher: Health check passed\n")) << run.out;

    // Pruned before this run's log was made: the 30 newest older ones stay.
    std::vector<std::string> expected(old.begin() + 6, old.end());
    expected.push_back("launcher-notes.log");
    expected.push_back("other.txt");
    std::vector<std::string> names = launcher.runLogNames();
    ASSERT_EQ(names.size(), expected.size() + 1);
    const std::string own = names[names.size() - 3];
    EXPECT_TRUE(own.starts_with("launcher-") && own > old.back()) << own;
    names.erase(names.end() - 3);
    EXPECT_EQ(names, expected);
}

// A health check builds the core and its window and ends: it starts no web
// engine, whose helper processes it would leave to end by themselves.
TEST(LauncherProgram, AHealthCheckStartsNoWebEngine) {
    const LauncherInstall launcher;
    // The engine's helper program, a stand-in that tells that it was started.
    const fs::path helper = launcher.work() / "engine-helper";
    const fs::path started = launcher.work() / "engine-helper-started";
    writeFile(helper, "#!/bin/sh\necho \"$@\" >> '" + started.string() + "'\n");
    fs::permissions(helper, fs::perms::owner_all);

    const ChildResult run =
        runLauncher(launcher, {"--health-check"}, {"QTWEBENGINEPROCESS_PATH=" + helper.string()});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(launcher.healthFile()));
    EXPECT_FALSE(fs::exists(started)) << readFile(started);
}

TEST(LauncherProgram, ForgetSavedLoginsForgetsThemAndDoesNothingElse) {
    const LauncherInstall launcher;
    launcher.writeTestEnvironment("qa.velmora.test");
    const auto store = launcher::credentialStore();
    {
        const auto live = launcher::launcherSettings(true);
        SavedLogins saved(*live, store);
        ASSERT_EQ(saved.save("Bob", "first-secret"), SavedLogins::SAVED);
        ASSERT_EQ(saved.save("alice@test", "second-secret"), SavedLogins::SAVED);
        ASSERT_FALSE(store->write(SavedLogins::LEGACY_SERVICE, "username", "carol"));
        ASSERT_FALSE(store->write(SavedLogins::LEGACY_SERVICE, "password", "third-secret"));
        QSettings test(
            QString::fromStdString((launcher.install() / "test-environment-settings.ini").string()),
            QSettings::IniFormat);
        SavedLogins testSaved(test, store, "Velmora (TEST qa.velmora.test)", false);
        ASSERT_EQ(testSaved.save("dave", "fourth-secret"), SavedLogins::SAVED);
    }

    const ChildResult run = runLauncher(launcher, {"--forget-saved-logins", "--health-check"});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const auto passwordOf = [&](const char* service, const char* username) {
        const auto read = store->read(service, username);
        EXPECT_TRUE(read.has_value()) << service << " " << username;
        return read ? read.value() : std::optional<std::string>("unreadable");
    };
    EXPECT_EQ(passwordOf("Velmora", "Bob"), std::nullopt);
    EXPECT_EQ(passwordOf("Velmora", "alice@test"), std::nullopt);
    EXPECT_EQ(passwordOf(SavedLogins::LEGACY_SERVICE, "username"), std::nullopt);
    EXPECT_EQ(passwordOf(SavedLogins::LEGACY_SERVICE, "password"), std::nullopt);
    EXPECT_EQ(passwordOf("Velmora (TEST qa.velmora.test)", "dave"), std::nullopt);
    {
        const auto live = launcher::launcherSettings(true);
        EXPECT_TRUE(SavedLogins(*live, store).accounts().isEmpty());
        QSettings test(
            QString::fromStdString((launcher.install() / "test-environment-settings.ini").string()),
            QSettings::IniFormat);
        EXPECT_TRUE(
            SavedLogins(test, store, "Velmora (TEST qa.velmora.test)", false).accounts().isEmpty());
    }
    // Nothing else was set up: no per-run log, no health mark.
    EXPECT_FALSE(fs::exists(launcher.work() / "logs"));
    EXPECT_FALSE(fs::exists(launcher.healthFile()));
}

TEST(LauncherProgram, RefusesToOpenBesideALauncherThatIsUpdating) {
    const LauncherInstall launcher;
    LockHolder holder;
    ASSERT_EQ(holder.start(launcher.work() / "launcher-updating.lock"), "held");
    const launcher::test::XvfbDisplay display;

    QProcess process;
    process.setProcessEnvironment(display.environment());
    process.setWorkingDirectory(QString::fromStdString(launcher.work().string()));
    // Options on the command line that Qt would read: the box's application
    // must not take them.
    // Counted from before the start, so that a late word of it never
    // shortens the time.
    QElapsedTimer shown;
    shown.start();
    process.start(QString::fromStdString(launcher.program().string()),
                  {"-stylesheet", "missing.qss", "-platform", "offscreen"});
    ASSERT_TRUE(process.waitForStarted(10'000));

    const auto box = display.waitForWindow(process.processId(), 30s);
    ASSERT_TRUE(box.has_value()) << process.readAllStandardOutput().toStdString();
    // The lock was tried for about 3 seconds first.
    EXPECT_GE(shown.elapsed(), 2500);
    const std::string log = launcher.newestRunLog();
    EXPECT_TRUE(
        contains(log, ":launcher: Another launcher is updating; not opening a second one\n"))
        << log;
    EXPECT_TRUE(display.pressKey(*box, "Return"));
    ASSERT_TRUE(process.waitForFinished(10'000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The core was never built.
    EXPECT_FALSE(contains(launcher.newestRunLog(), ":LauncherCore:"));
    EXPECT_FALSE(fs::exists(launcher.healthFile()));
}

TEST(LauncherProgram, StartsThroughTheLaunchersRuntime) {
    const LauncherInstall launcher;
    // The start-up program's stand-in, in the install folder: the launcher
    // takes it for its program.
    const fs::path host = launcher.install() / "runtime_host";
    fs::copy_file(RUNTIME_HOST, host);
    ChildOptions options;
    options.argv = {host.string(),    (launcher.install() / "morvart").string(),
                    ENTRY_MODULE_DIR, "--",
                    host.string(),    "--health-check"};
    options.workingDir = launcher.work();
    options.environment =
        environmentWith({"DISPLAY", "QT_QPA_PLATFORM"}, {"QT_QPA_PLATFORM=offscreen"});
    // No standard error: the runtime appends it to logs/launcher-stderr.log
    // until the per-run log takes over.
    options.closeStderr = true;

    const ChildResult run = runChild(options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(fs::exists(launcher.install() / "launcher_health.json"));
    const std::string log = launcher.newestRunLog();
    EXPECT_TRUE(contains(log, ":launcher: Health check passed\n")) << log;
    EXPECT_TRUE(contains(run.out, ":launcher: Health check passed\n")) << run.out;
    // The runtime's stand-in for standard error is no console of the tee.
    EXPECT_EQ(readFile(launcher.work() / "logs/launcher-stderr.log"), "");
}

TEST(LauncherProgram, ALogFolderThatCannotBeMadeEndsTheStartWithCodeOne) {
    const LauncherInstall launcher;
    writeFile(launcher.work() / "logs", "a file where the logs folder belongs");

    const ChildResult run = runLauncher(launcher, {"--health-check"});

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, ":launcher: ")) << run.err;
    EXPECT_TRUE(contains(run.err, "logs")) << run.err;
    EXPECT_FALSE(fs::exists(launcher.healthFile()));
}
