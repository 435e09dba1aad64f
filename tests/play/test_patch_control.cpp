// The patch state and its threads: a scripted patcher thread (the real
// one's signals and needsLogin) and a clock that the test sets, then a few
// runs with the real patcher thread against the loopback download service.
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/play/PatchControl.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/play/FakePatcherThread.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QObject>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

namespace launcher {
namespace {

using namespace std::chrono_literals;
using End = test::FakePatcherThread::End;
using test::FakePatcherThread;

struct Opened {
    QVariantMap response;
    QString distribution;
};

QVariantMap reply(const char* token) {
    return {{QStringLiteral("status"), 7LL}, {QStringLiteral("token"), QString(token)}};
}

class PatchControlTest : public ::testing::Test {
protected:
    // One scripted thread per run, with the window's connections that the
    // core makes (status line, Play button) ahead of the control's own.
    QThread* launch(const PatchRequest& request) {
        // Each call appends a new scripted thread, and its position in `threads` is the index that
        // `thread`, `end` and `awaitFinished` take. The first launch is 0, the restart after it is
        // 1, and so on.
        auto* thread = new FakePatcherThread(request);
        // The index is taken before the append so that the `finished` lambda below counts for this
        // thread's own slot. With two threads already launched, the third captures 2.
        const std::size_t index = threads.size();
        threads.emplace_back(thread);
        // `finished` runs parallel to `threads`, one counter per launched thread, so a late
        // `finished` from an old thread never counts for the current one.
        finished.push_back(0);
        QObject::connect(thread, &FakePatcherThread::statusUpdate, &window,
                         [this](const QString& text) { statusLine = text; });
        QObject::connect(thread, &FakePatcherThread::playButtonEnabled, &window,
                         [this](bool enabled) { playEnabled = enabled; });
        // The control's slots are connected here, between the window's connections and the counter
        // below. Qt calls the slots of one signal in the order they were connected.
        control.wireReports(thread);
        // This is connected after `wireReports`, so the counter rises only once the control's own
        // slots for `finished` have run. `awaitFinished` relies on that.
        QObject::connect(thread, &QThread::finished, &window,
                         [this, index] { ++finished.at(index); });
        return thread;
    }

    // Checks that the index exists and that the control has not deleted the thread yet (the
    // QPointer then reads null). EXPECT rather than ASSERT is used because this helper returns a
    // reference.
    FakePatcherThread& thread(std::size_t index) {
        EXPECT_LT(index, threads.size());
        EXPECT_FALSE(threads.at(index).isNull()) << "thread " << index << " was released";
        return *threads.at(index);
    }
    // Waits until the control has handled the thread's `finished`.
    bool awaitFinished(std::size_t index) {
        // `waitUntil` returns false if the count is still zero when it gives up, and the caller
        // asserts on that.
        return test::waitUntil([&] { return finished.at(index) > 0; });
    }
    // Scripts the thread's end and then requires that the control has handled its `finished`. The
    // ASSERT leaves only this helper, so callers check state right after it.
    void end(std::size_t index, End how) {
        thread(index).finishWith(how);
        ASSERT_TRUE(awaitFinished(index));
    }
    // True once the control has launched thread `index`. This is needed where a restart is started
    // from the control's `finished` handling rather than directly by `startPatcher`.
    bool awaitStarted(std::size_t index) {
        return test::waitUntil([&] { return threads.size() > index; });
    }

    // Context object for the window-side connections, so they live as long as the fixture.
    QObject window;
    QString statusLine;
    // Starts true so that a test can see that a run disabled Play and nothing enabled it again.
    bool playEnabled = true;
    // QPointer so that the fixture can see when the control deletes a thread it launched.
    std::vector<QPointer<FakePatcherThread>> threads;
    std::vector<int> finished;
    std::vector<Opened> opened;
    // The clock handed to the control. Tests move it so that a verification time and the freshness
    // checks have known values.
    double now = 1000;
    // Declared last, so it is built after, and destroyed before, every member its three callbacks
    // use.
    PatchControl control{[this](const PatchRequest& request) { return launch(request); },
                         [this](const QVariantMap& response, const QString& distribution) {
                             opened.push_back({response, distribution});
                         },
                         [this] { return now; }};
};

// With no run yet the state already reads running, and no distribution counts as fresh because
// nothing was ever verified.
TEST_F(PatchControlTest, StartsInTheRunningStateWithoutAThread) {
    EXPECT_EQ(control.patchState(), PATCH_RUNNING);
    EXPECT_EQ(control.patchThread(), nullptr);
    EXPECT_FALSE(control.isFresh(""));
}

TEST_F(PatchControlTest, AReportedEndSetsTheState) {
    struct Case {
        End end;
        QString state;
        bool verified;
    };
    // All cases run on the same control, one new thread each. `now` rises by 10 per case, so a
    // success is stamped 1010, then 1020, and so on.
    for (const Case& c :
         {Case{End::Succeed, PATCH_READY, true}, Case{End::Fail, PATCH_FAILED, false},
          Case{End::NeedsLogin, PATCH_NEEDS_LOGIN, false}}) {
        const std::size_t index = threads.size();
        now += 10;
        // Distribution "test", repair on, token "tok". These must reach the thread's request
        // unchanged, as the next lines check.
        control.startPatcher("test", true, "tok");
        ASSERT_EQ(threads.size(), index + 1);
        EXPECT_EQ(thread(index).request().distribution, "test");
        EXPECT_TRUE(thread(index).request().repair);
        EXPECT_EQ(thread(index).request().token, "tok");
        EXPECT_EQ(control.patchState(), PATCH_RUNNING);
        EXPECT_TRUE(control.repairRunning());
        end(index, c.end);
        EXPECT_EQ(control.patchState(), c.state);
        // The repair flag is cleared by every end, whether it succeeded, failed or needed a login.
        EXPECT_FALSE(control.patchRepair());
        // Only a success records a verification, and it records the clock at the end; in the first
        // case that is 1010.
        EXPECT_EQ(control.patchVerifiedAt(),
                  c.verified ? std::optional<double>(now) : std::nullopt);
        // The ended thread stays current until the next run replaces it.
        EXPECT_EQ(control.patchThread(), threads.at(index).data());
        EXPECT_EQ(control.manifestInfo().value("exec"), "game-test");
    }
}

// A pending launch is opened only on success, and only when its distribution equals the run's. The
// pending launch is cleared in every case.
TEST_F(PatchControlTest, APendingLaunchStartsOnlyAfterASuccessForItsDistribution) {
    struct Case {
        QString pending;
        QString runs;
        End end;
        bool starts;
    };
    // Cases in order: "" after "" succeeds and opens; "test" after "test" opens; "test" after ""
    // does not; failures and needs-login never open.
    const std::vector<Case> cases = {
        {"", "", End::Succeed, true},      {"test", "test", End::Succeed, true},
        {"test", "", End::Succeed, false}, {"", "", End::Fail, false},
        {"", "", End::NeedsLogin, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        const std::size_t index = threads.size();
        // The pending launch is set before the run, as the window does before asking for an
        // update.
        control.setPendingLaunch(PendingLaunch{reply("t1"), c.pending});
        control.startPatcher(c.runs, false, "t1");
        end(index, c.end);
        EXPECT_FALSE(control.pendingLaunch()) << c.pending.toStdString();
        ASSERT_EQ(opened.size(), c.starts ? 1u : 0u) << c.pending.toStdString();
        if (c.starts) {
            EXPECT_EQ(opened[0].response, reply("t1"));
            EXPECT_EQ(opened[0].distribution, c.pending);
        }
    }
}

// Two further requests while a run is going collapse into a single restart. That restart carries
// only the last request's distribution and token.
TEST_F(PatchControlTest, RequestsWhileRunningRestartOnceWithTheLatest) {
    control.setPendingLaunch(PendingLaunch{reply("t"), "test"});
    control.startPatcher("test", false, "first");
    // Waits for the fake's status line so that the first run is really underway before it is
    // interrupted.
    ASSERT_TRUE(test::waitUntil([&] { return statusLine == "run test"; }));
    // This request's values are overwritten by the next one before any restart happens.
    control.startPatcher("", false, "second");
    control.startPatcher("beta", false, "third");
    EXPECT_TRUE(control.restartPatcherPending());
    EXPECT_EQ(control.patchDistribution(), "beta");
    EXPECT_EQ(control.patchToken(), "third");
    // The first run stops at its next checkpoint; only then the new one.
    ASSERT_TRUE(awaitFinished(0));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(thread(1).request().distribution, "beta");
    EXPECT_EQ(thread(1).request().token, "third");
    EXPECT_FALSE(control.restartPatcherPending());
    EXPECT_EQ(control.patchState(), PATCH_RUNNING);
    // The cancelled run never enabled Play again.
    EXPECT_FALSE(playEnabled);

    end(1, End::Succeed);
    EXPECT_EQ(control.patchState(), PATCH_READY);
    // The fake's manifest names its executable "game-" plus the distribution, so this shows the
    // restart ran "beta".
    EXPECT_EQ(control.manifestInfo().value("exec"), "game-beta");
    // The pending launch was for "test", not the run that succeeded.
    EXPECT_TRUE(opened.empty());
    // No third thread: the restart happened once even though two requests came in.
    EXPECT_EQ(threads.size(), 2u);
}

// The old thread has stopped, but its signals have not been delivered yet because the event loop
// has not run.
TEST_F(PatchControlTest, ARequestBeforeTheEndedThreadsFinishedArrivedStartsAtOnce) {
    control.startPatcher("test");
    thread(0).finishWith(End::Fail);
    // Blocks until the worker thread has returned, while its queued reports wait for the event
    // loop.
    thread(0).wait();
    // Its reports are still queued: the new request sees a stopped thread.
    control.startPatcher("", false, "tok");
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_FALSE(control.restartPatcherPending());
    // Kept so that the test can watch the old object being deleted once its late reports are
    // processed.
    const QPointer<FakePatcherThread> old = threads[0];
    ASSERT_FALSE(old.isNull());
    ASSERT_TRUE(awaitFinished(0));
    // The late failure report is not from the current thread; the late
    // `finished` found no restart pending; the old object is released now.
    EXPECT_EQ(control.patchState(), PATCH_RUNNING);
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_TRUE(test::waitUntil([&] { return old.isNull(); }));
    // The late failure's manifest ("game-test") was not applied, because the report came from a
    // thread that is no longer current.
    EXPECT_NE(control.manifestInfo().value("exec"), "game-test");

    end(1, End::Succeed);
    EXPECT_EQ(control.patchState(), PATCH_READY);
    // "game-" because the second run's distribution was empty.
    EXPECT_EQ(control.manifestInfo().value("exec"), "game-");
}

// A run that ignores the stop request and succeeds is discarded. Its success neither marks the
// state ready nor opens the pending launch.
TEST_F(PatchControlTest, ARunThatEndsAlthoughStoppedIsDroppedAndTheRestartFollows) {
    control.setPendingLaunch(PendingLaunch{reply("t"), ""});
    control.startPatcher();
    // The fake now runs on to its scripted end even after the control asks it to stop.
    thread(0).ignoreInterruption();
    // Thread 0 is still running, so this only marks a restart as pending with the new token.
    control.startPatcher("", false, "new token");
    end(0, End::Succeed);
    // Dropped while the restart was pending; its Play still reached the
    // window until the new run disables it again.
    EXPECT_EQ(control.patchState(), PATCH_RUNNING);
    // No verification is recorded from the dropped success.
    EXPECT_FALSE(control.patchVerifiedAt());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(control.pendingLaunch());
    // The restart begins only from thread 0's `finished` handling, hence the wait.
    ASSERT_TRUE(awaitStarted(1));
    EXPECT_EQ(thread(1).request().token, "new token");
    end(1, End::Succeed);
    EXPECT_EQ(control.patchState(), PATCH_READY);
    // The pending launch is kept through the dropped run and is opened by the second run's
    // success.
    ASSERT_EQ(opened.size(), 1u);
}

// The replaced thread is deleted inside `startPatcher` itself, which is why the pointer is already
// null on the next line.
TEST_F(PatchControlTest, AThreadIsReleasedWhenTheNextRunReplacesIt) {
    control.startPatcher();
    end(0, End::Succeed);
    const QPointer<FakePatcherThread> first = threads[0];
    EXPECT_EQ(control.patchThread(), first.data());
    control.startPatcher();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(control.patchThread(), threads[1].data());
}

TEST_F(PatchControlTest, FreshnessCountsOnTheMonotonicClock) {
    control.startPatcher("test");
    // Moved after the start so that the success is stamped 500 rather than 1000.
    now = 500;
    end(0, End::Succeed);
    // The window runs up to, but not including, 60 seconds after verification: 559.9 is fresh and
    // 560 is not.
    const std::vector<std::pair<double, bool>> times = {
        {500, true}, {559.9, true}, {560, false}, {600, false}};
    for (const auto& [at, fresh] : times) {
        now = at;
        EXPECT_EQ(control.isFresh("test"), fresh) << at;
    }
    now = 510;
    // The verification belongs to "test" only; another distribution at an otherwise fresh time is
    // not fresh.
    EXPECT_FALSE(control.isFresh(""));
    control.forgetVerification();
    EXPECT_FALSE(control.isFresh("test"));
}

// A repair stops the running normal run and drops the pending launch. It reuses the distribution
// and token of that run.
TEST_F(PatchControlTest, ARepairReplacesANormalRunAndALaterPlainRequestEndsTheRepair) {
    control.setPendingLaunch(PendingLaunch{reply("t"), "test"});
    control.startPatcher("test", false, "tok");
    EXPECT_FALSE(control.repairRunning());
    control.startRepair();
    EXPECT_FALSE(control.pendingLaunch());
    EXPECT_TRUE(control.repairRunning());
    // The repair thread is launched only after the interrupted run has finished.
    ASSERT_TRUE(awaitFinished(0));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_TRUE(thread(1).request().repair);
    EXPECT_EQ(thread(1).request().distribution, "test");
    EXPECT_EQ(thread(1).request().token, "tok");

    // The update control asks for the live game: the repair stops.
    control.startPatcher();
    EXPECT_FALSE(control.repairRunning());
    ASSERT_TRUE(awaitFinished(1));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_FALSE(thread(2).request().repair);
    end(2, End::Succeed);
    // The pending launch dropped by `startRepair` stays dropped, so even this success opens
    // nothing.
    EXPECT_TRUE(opened.empty());
}

// The real patcher thread on the loopback download service.
class PatchControlRealPatcher : public ::testing::Test {
protected:
    // A real patcher thread pointed at the loopback server's services. The `launched` count shows
    // how many runs the control started.
    QThread* launch(const PatchRequest& request) {
        auto* thread =
            new patcher::LauncherPatcherThread(request.distribution, request.repair, request.token);
        thread->setServices(server.services());
        ++launched;
        control.wireReports(thread);
        return thread;
    }
    // Waits up to 30 seconds for the state and for the current thread to have finished, so later
    // file checks see what the run finally wrote.
    bool settled(const QString& state) {
        return test::waitUntil(
            [&] {
                return control.patchState() == state && control.patchThread() &&
                       control.patchThread()->isFinished();
            },
            30s);
    }

    // The game folder is made the working folder, so downloaded files land where `game.read`
    // looks.
    test::TempDir game;
    test::ScopedWorkingDir cwd{game.path()};
    // Captures the log output, which the stop test counts for a cancellation line.
    test::CapturedOutput output;
    test::DownloadServer server;
    int launched = 0;
    std::vector<Opened> opened;
    // Built without a clock argument, unlike the scripted fixture.
    PatchControl control{[this](const PatchRequest& request) { return launch(request); },
                         [this](const QVariantMap& response, const QString& distribution) {
                             opened.push_back({response, distribution});
                         }};
};

// The manifest lists one file with the SHA-256 of its content, and that file is served compressed.
// A verified run therefore writes it and opens the pending launch.
TEST_F(PatchControlRealPatcher, AVerifiedRunStartsThePendingLaunch) {
    const std::string content = "game data";
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"exec": "Velmora", "files": {"a.bin": {"hash": ")" +
                            test::sha256Hex(content) + R"("}}})");
    server.serveCompressed("/linux2/a.bin", content);
    control.setPendingLaunch(PendingLaunch{reply("t"), ""});
    control.startPatcher();
    ASSERT_TRUE(settled(PATCH_READY));
    EXPECT_EQ(game.read("a.bin"), content);
    EXPECT_EQ(control.manifestInfo().value("exec"), "Velmora");
    ASSERT_EQ(opened.size(), 1u);
    // Fresh right after the run, because the verification was stamped with the current clock.
    EXPECT_TRUE(control.isFresh(""));
}

TEST_F(PatchControlRealPatcher, AGateThatWantsALoginEndsInNeedsLogin) {
    // The gate itself answers, but the manifest refuses with 401, so the run ends needing a login
    // instead of failing.
    server.http().reply("/auth", 200);
    server.http().reply("/linux2/patcher.json", 401);
    control.setPendingLaunch(PendingLaunch{reply("t"), ""});
    control.startPatcher();
    ASSERT_TRUE(settled(PATCH_NEEDS_LOGIN));
    EXPECT_TRUE(opened.empty());
    // The pending launch is cleared even though it was not opened.
    EXPECT_FALSE(control.pendingLaunch());
}

TEST_F(PatchControlRealPatcher, ARunStoppedWhileTheServerHangsIsReplacedByTheNewRequest) {
    const std::string content = "game data";
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + test::sha256Hex(content) + R"("}}})");
    // The file's download stalls after its head, so the first run is stuck until it is stopped.
    server.http().hangAfterHead("/linux2/a.bin.bz2", 200, 5000);
    control.startPatcher();
    // Waits until the first run has made two requests, so it is underway before the new request
    // arrives.
    ASSERT_TRUE(server.http().waitForRequests(2));
    // From here on the file is served whole, so the replacement run can complete.
    server.serveCompressed("/linux2/a.bin", content);
    control.startPatcher("", false, "tok");
    EXPECT_TRUE(control.restartPatcherPending());
    ASSERT_TRUE(settled(PATCH_READY));
    EXPECT_EQ(launched, 2);
    // Exactly one cancellation line: only the first run was stopped.
    EXPECT_EQ(output.count(":LauncherPatcher: Cancelled."), 1);
    EXPECT_EQ(game.read("a.bin"), content);
    // The second run passed the gate with the new token.
    EXPECT_EQ(server.http().requests().at(2).path, "/auth");
}

}  // namespace
}  // namespace launcher
