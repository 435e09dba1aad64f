// The install thread itself: the update lock (quiet and in thread mode),
// the dispatch to the platform installs, the error branch and the signals.
#include "launcher/platform/UpdateLock.h"
#include "launcher/update/UpdateInstallThread.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/update/InstallFixtures.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WindowsSetup;
using updater::InstallResult;

// The one status text sent while the lock is held elsewhere; the fixture waits for it before each
// test body, and the tests expect it exactly once.
const char* const WAITING =
    "Another launcher window is updating the game. Waiting for it to finish...";
// The whole log text expected from a wait, trailing newline included, because log.text() returns
// everything recorded rather than split lines.
const char* const WAITING_LINE =
    ":LauncherUpdater: Another launcher is updating the game; waiting for it.\n";

// The thread checks the installer against setup.installerSize() and setup.installerSha256(), and
// installs it as kind "nsis" at version 1.7.22; quiet picks giving up as busy (first test) over
// waiting with a notice (WaitingInstall).
std::unique_ptr<UpdateInstallThread> threadFor(const WindowsSetup& setup, bool quiet) {
    return std::make_unique<UpdateInstallThread>(QString::fromStdString(setup.installer.string()),
                                                 "nsis", "1.7.22", setup.installerSize(),
                                                 setup.installerSha256(), quiet, setup.env);
}

// Takes argument 0 of each recorded signal, in emission order, so a whole sequence of status texts
// can be compared at once.
QStringList texts(const QSignalSpy& spy) {
    QStringList result;
    for (const auto& arguments : spy)
        result.push_back(arguments.at(0).toString());
    return result;
}

// Quiet mode with the lock held by another process ends as "busy" and changes nothing: the
// launcher keeps its old bytes, no previous copy is kept, the installer never runs, and nothing is
// sent or logged.
TEST(InstallThread, QuietInstallIsBusyWhileAnotherLauncherHoldsTheLock) {
    WindowsSetup setup;
    test::LockHolder holder;
    ASSERT_EQ(holder.start(test::processLockFile()), "held");

    const auto began = std::chrono::steady_clock::now();
    const auto installed = test::runInstall(setup.env, setup.installer, "nsis", true);
    const auto waited = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(installed.result, (InstallResult{"busy", "another launcher is updating the game"}));
    // Only a lower bound: the quiet attempt goes on trying for about two seconds before it gives
    // up, and a slow machine may take longer.
    EXPECT_GE(waited, 1900ms);
    EXPECT_EQ(test::readFile(setup.launcher), setup.oldBytes);
    EXPECT_FALSE(fs::exists(setup.previous()));
    EXPECT_EQ(setup.installerArgs(), std::vector<std::string>{});
    EXPECT_EQ(installed.statuses, std::vector<std::string>{});
    EXPECT_EQ(installed.log, "");
    // Nothing was taken, so nothing was given back: the holder still has it.
    holder.release();
}

// An install thread started while another launcher holds the update lock,
// once it has said that it waits.
class WaitingInstall : public ::testing::Test {
protected:
    // The lock must be held before the thread starts so that its first try fails; waiting for one
    // status signal means the WAITING notice has gone out before any test body runs.
    void SetUp() override {
        ASSERT_EQ(holder.start(test::processLockFile()), "held");
        thread->start();
        ASSERT_TRUE(test::waitForSignals(statuses, 1));
    }
    // Destroying a QThread that is still running aborts the program, so every test ends with the
    // thread stopped.
    void TearDown() override { thread->wait(); }

    WindowsSetup setup;
    test::LockHolder holder;
    const test::LogRecorder log;
    // Members are built in declaration order: setup must exist before threadFor reads it, and
    // thread before the spies that watch it.
    std::unique_ptr<UpdateInstallThread> thread = threadFor(setup, false);
    QSignalSpy statuses{thread.get(), &UpdateInstallThread::statusUpdate};
    QSignalSpy finished{thread.get(), &UpdateInstallThread::installFinished};
};

TEST_F(WaitingInstall, InstallsOnceTheLockIsFree) {
    // Held across several more tries of 500 ms: still one notice.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(setup.installerArgs(), std::vector<std::string>{});
    // Once released, a later try of the waiting thread takes the lock and the install runs.
    holder.release();

    // A longer limit, because this path really runs the installer and then starts the new
    // launcher.
    ASSERT_TRUE(test::waitForSignals(finished, 1, 30s));
    thread->wait();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "healthy");
    EXPECT_EQ(finished.at(0).at(1).toString(), "");
    EXPECT_EQ(texts(statuses), (QStringList{WAITING, "Installing launcher 1.7.22...",
                                            "Starting launcher 1.7.22..."}));
    // Still one log line, however many tries the wait took.
    EXPECT_EQ(log.text(), WAITING_LINE);
    EXPECT_EQ(test::readFile(setup.launcher), setup.newBytes);
    // The thread gives the lock back after a successful install.
    EXPECT_TRUE(test::lockIsFree());
}

TEST_F(WaitingInstall, InterruptionEndsTheWait) {
    // The request is made during the wait; the thread stops waiting and reports a failure instead
    // of installing.
    thread->requestInterruption();

    ASSERT_TRUE(test::waitForSignals(finished, 1));
    thread->wait();
    EXPECT_EQ(finished.at(0).at(0).toString(), "failed");
    EXPECT_EQ(finished.at(0).at(1).toString(),
              "stopped waiting for another launcher to finish updating");
    EXPECT_EQ(texts(statuses), QStringList{WAITING});
    EXPECT_EQ(log.text(), WAITING_LINE);
    EXPECT_EQ(test::readFile(setup.launcher), setup.oldBytes);
    EXPECT_EQ(setup.installerArgs(), std::vector<std::string>{});
    // The holder still owns the lock, so lockIsFree cannot show anything here; depth 0 shows this
    // process's LOCK holds nothing when the thread stops.
    EXPECT_EQ(LOCK.depth(), 0);
    holder.release();
}

// Each platform is paired with a kind it cannot install; setup stays a WindowsSetup, so only the
// pairing decides the outcome.
TEST(InstallThread, AKindThatDoesNotFitThisSystem) {
    struct Case {
        Platform platform;
        const char* kind;
    };
    const Case cases[] = {{Platform::Windows, "dmg"},
                          {Platform::Mac, "nsis"},
                          {Platform::Linux, "nsis"},
                          {Platform::Linux, "dmg"},
                          {Platform::Windows, "zip"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WindowsSetup setup;
        setup.env.platform = c.platform;
        std::vector<std::string> points;
        const auto installed =
            test::runInstall(setup.env, setup.installer, c.kind, false,
                             [&](std::string_view point) { points.emplace_back(point); });
        EXPECT_EQ(installed.result,
                  (InstallResult{"failed", std::string("cannot install a ") + c.kind +
                                               " update on this platform"}));
        // The lock is taken before the kind is checked, and is released on this failure too.
        EXPECT_EQ(points, std::vector<std::string>{"locked"});  // taken, and given back
        EXPECT_TRUE(test::lockIsFree());
        EXPECT_EQ(installed.log, "");
        EXPECT_EQ(test::readFile(setup.launcher), setup.oldBytes);
    }
}

// An error thrown on the Mac install path turns into a "failed" result carrying its message, plus
// one "Install failed:" log line, and the lock is released afterwards.
TEST(InstallThread, AnErrorBecomesAFailedOutcomeWithOneLine) {
    test::MacSetup setup;
    setup.env.programPath = (setup.dir / "Velmora").string();  // not inside a bundle
    const auto installed = test::runInstall(setup.env, setup.imageFile, "dmg");
    const std::string message = "this launcher does not run from an application bundle";
    EXPECT_EQ(installed.result, (InstallResult{"failed", message}));
    EXPECT_EQ(installed.log, ":LauncherUpdater: Install failed: " + message + "\n");
    EXPECT_TRUE(test::lockIsFree());
}

}  // namespace
}  // namespace launcher
