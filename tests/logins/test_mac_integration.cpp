// Touch ID and the Dock icon: without any Objective-C runtime (this
// system's real case) and against the fake runtime library built here,
// whose LAContext replies from a thread of its own. Every test starts as a
// process does: the two loaders unsettled, the system's paths, and the fake
// library as it was loaded.
#include "launcher/logins/MacIntegration.h"
#include "tests/logins/fakeobjc/FakeObjc.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using launcher::TouchID;
using launcher::test::LogRecorder;
using launcher::test::unlockAnswers;
using launcher::test::waitForSignals;

namespace {

using Lines = std::vector<std::string>;

constexpr long DEVICE_OWNER = 2;  // LAPolicyDeviceOwnerAuthentication
constexpr long BIOMETRICS = 1;    // ...WithBiometrics

// Points every framework path at the fake library except AppKit, which the caller may aim
// elsewhere; tests that never call this keep the system's paths, where no Objective-C runtime
// exists.
void useFakeLibrary(const std::string& appKit = FAKE_OBJC_LIBRARY) {
    launcher::setMacLibraryPathsForTesting(
        {FAKE_OBJC_LIBRARY, FAKE_OBJC_LIBRARY, FAKE_OBJC_LIBRARY, appKit});
}

// Nothing left alive and nothing autoreleased outside a pool.
void expectNoObjectsLeft() {
    // Checked at the end of a test, after the last reply and any posted events, so a context still
    // held by a reply that never came would show up here.
    EXPECT_EQ(fakeobjc::liveObjects("LAContext"), 0);
    EXPECT_EQ(fakeobjc::liveObjects("NSString"), 0);
    EXPECT_EQ(fakeobjc::liveObjects("NSError"), 0);
    EXPECT_EQ(fakeobjc::autoreleasedWithoutPool(), 0);
}

// Records where each finished() was received.
struct Receiver {
    // Connected with no context object, the lambda runs in whichever thread emits finished, so a
    // true in onGuiThread shows that TouchID itself emitted on the GUI thread, not merely that the
    // signal was delivered there.
    explicit Receiver(TouchID& touchID) {
        QObject::connect(&touchID, &TouchID::finished, [this](bool verified) {
            values.push_back(verified);
            onGuiThread.push_back(QThread::currentThread() ==
                                  QCoreApplication::instance()->thread());
        });
    }
    // One entry per finished(), in order; onGuiThread is filled in step with it.
    std::vector<bool> values;
    std::vector<bool> onGuiThread;
};

// The loaders settle once per process and the fake library is loaded
// once: both are put back around every test.
class MacIntegrationTest : public ::testing::Test {
protected:
    // Putting back before as well as after means a test starts unsettled even when an earlier one
    // stopped partway.
    void SetUp() override { putBack(); }
    void TearDown() override { putBack(); }

    static void putBack() {
        launcher::resetMacIntegrationForTesting();
        // Clears the fake's scripted answers, call counts and removed methods, since the library
        // itself stays loaded across tests.
        fakeobjc::reset();
    }
};

using MacIntegrationWithoutFrameworks = MacIntegrationTest;
using MacIntegrationTouchID = MacIntegrationTest;
using MacIntegrationDock = MacIntegrationTest;

}  // namespace

TEST_F(MacIntegrationWithoutFrameworks, OffersNoUnlockAndLeavesTheDockAlone) {
    LogRecorder log;
    TouchID touchID;
    QSignalSpy finished(&touchID, &TouchID::finished);

    // The first question settles the loader, which logs exactly one line; rfind with position 0 is
    // a prefix check, because the loader's own error text follows the path.
    EXPECT_FALSE(touchID.isAvailable());
    const Lines loader = log.linesStartingWith(":MacIntegration: ");
    ASSERT_EQ(loader.size(), 1u);
    EXPECT_EQ(loader[0].rfind(":MacIntegration: LocalAuthentication framework unavailable: "
                              "/usr/lib/libobjc.A.dylib",
                              0),
              0u)
        << loader[0];
    // The loader stays settled: asking again adds no line, as the comparison with loader below
    // confirms.
    EXPECT_FALSE(touchID.isAvailable());
    touchID.authenticate("log in to Velmora as bob");
    // unlockAnswers is read without waiting, so false must already have been emitted from inside
    // authenticate.
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{false});  // before it returned
    EXPECT_EQ(log.linesStartingWith(":MacIntegration: "), loader);

    // Asked afresh every time, with its own line.
    EXPECT_FALSE(touchID.hasBiometrics());
    EXPECT_FALSE(touchID.hasBiometrics());
    const Lines withBiometrics = log.linesStartingWith(":MacIntegration: ");
    ASSERT_EQ(withBiometrics.size(), 3u);
    EXPECT_EQ(withBiometrics[1].rfind(":MacIntegration: Touch ID check failed: ", 0), 0u);
    EXPECT_EQ(withBiometrics[2], withBiometrics[1]);

    // Both Dock calls together add only one line: the AppKit loader, like the other, settles once
    // and stays quiet afterwards.
    launcher::setDockIconVisible(false);
    launcher::setDockIconVisible(true);
    const Lines withDock = log.linesStartingWith(":MacIntegration: ");
    ASSERT_EQ(withDock.size(), 4u);
    EXPECT_EQ(withDock[3].rfind(":MacIntegration: AppKit framework unavailable: ", 0), 0u);
    // The fake library is loaded in this process too, yet nothing reached it.
    EXPECT_TRUE(fakeobjc::applicationCalls().empty());
    // The fake library is linked into the test for its control functions, so these zero counts
    // show the system paths really were used.
    EXPECT_EQ(fakeobjc::canEvaluateCalls(DEVICE_OWNER), 0);
}

// Each case scripts the device-owner answer afresh; the cumulative call count rising by one per
// case shows that isAvailable never caches. A false answer with no error logs nothing, as the
// third case shows.
TEST_F(MacIntegrationTouchID, AsksTheSystemAnewOnEveryCall) {
    useFakeLibrary();
    LogRecorder log;
    TouchID touchID;
    const struct {
        bool answer;
        std::optional<std::string> error;
        Lines lines;
    } cases[] = {
        {true, std::nullopt, {}},
        {false,
         "No identities are enrolled.",
         {":MacIntegration: Local authentication unavailable: No identities are enrolled."}},
        {false, std::nullopt, {}},
        {true, std::nullopt, {}},
    };
    int calls = 0;
    // The log is cleared per case, so each case's expected lines are only its own.
    for (const auto& c : cases) {
        fakeobjc::scriptCanEvaluate(DEVICE_OWNER, c.answer, c.error);
        log.clear();
        EXPECT_EQ(touchID.isAvailable(), c.answer);
        EXPECT_EQ(log.linesStartingWith(":MacIntegration: "), c.lines);
        EXPECT_EQ(fakeobjc::canEvaluateCalls(DEVICE_OWNER), ++calls);
    }
    // isAvailable asks only the device-owner policy, never the biometric one.
    EXPECT_EQ(fakeobjc::canEvaluateCalls(BIOMETRICS), 0);
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, TellsTouchIDFromTheMacPassword) {
    useFakeLibrary();
    LogRecorder log;
    TouchID touchID;
    fakeobjc::scriptCanEvaluate(BIOMETRICS, false, "Biometry is not available on this device.");
    // Device-owner evaluation still succeeds here, so the Mac password remains a way in even when
    // biometrics is refused.
    EXPECT_TRUE(touchID.isAvailable());
    EXPECT_FALSE(touchID.hasBiometrics());
    EXPECT_EQ(log.linesStartingWith(":MacIntegration: "),
              Lines{":MacIntegration: Touch ID unavailable, the Mac password will "
                    "be used: Biometry is not available on this device."});
    fakeobjc::scriptCanEvaluate(BIOMETRICS, true, std::nullopt);
    EXPECT_TRUE(touchID.hasBiometrics());
    // Two biometric queries from the two hasBiometrics calls and one device-owner query from
    // isAvailable: hasBiometrics asks only its own policy.
    EXPECT_EQ(fakeobjc::canEvaluateCalls(BIOMETRICS), 2);
    EXPECT_EQ(fakeobjc::canEvaluateCalls(DEVICE_OWNER), 1);
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, OtherFailuresAreLoggedAndAnswerFalse) {
    useFakeLibrary();
    LogRecorder log;
    TouchID touchID;
    QSignalSpy finished(&touchID, &TouchID::finished);

    // Context creation fails for all three entry points, and each logs under its own prefix, which
    // the expected lines below list in order.
    fakeobjc::scriptInitFails(true);
    EXPECT_FALSE(touchID.isAvailable());
    EXPECT_FALSE(touchID.hasBiometrics());
    touchID.authenticate("log in to Velmora as bob");
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{false});
    fakeobjc::scriptInitFails(false);

    // With the methods gone, creation succeeds, but each call fails looking up its selector and
    // still answers false synchronously.
    fakeobjc::removeMethod("LAContext", "canEvaluatePolicy:error:");
    fakeobjc::removeMethod("LAContext", "evaluatePolicy:localizedReason:reply:");
    EXPECT_FALSE(touchID.isAvailable());
    EXPECT_FALSE(touchID.hasBiometrics());
    touchID.authenticate("log in to Velmora as bob");
    EXPECT_EQ(unlockAnswers(finished), (std::vector<bool>{false, false}));

    EXPECT_EQ(log.linesStartingWith(":MacIntegration: "),
              (Lines{
                  ":MacIntegration: Touch ID availability check failed: could not create an "
                  "LAContext",
                  ":MacIntegration: Touch ID check failed: could not create an LAContext",
                  ":MacIntegration: Could not start Touch ID: could not create an LAContext",
                  ":MacIntegration: Touch ID availability check failed: no method "
                  "canEvaluatePolicy:error:",
                  ":MacIntegration: Touch ID check failed: no method canEvaluatePolicy:error:",
                  ":MacIntegration: Could not start Touch ID: no method "
                  "evaluatePolicy:localizedReason:reply:",
              }));
    // Zero evaluations: neither failing authenticate reached the fake's evaluate method.
    EXPECT_EQ(fakeobjc::evaluations(), 0);
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, AReplyFromAnotherThreadReachesTheReceiverOnTheGuiThread) {
    useFakeLibrary();
    LogRecorder log;
    TouchID touchID;
    Receiver receiver(touchID);
    QSignalSpy finished(&touchID, &TouchID::finished);
    // The reason holds a four-byte UTF-8 sequence, which tests that the text reaches the runtime's
    // string intact and is not cut at a UTF-16 surrogate boundary.
    const QString reason = QString::fromUtf8(
        "log in to Velmora as b\xF0\x9F\x98\x80"
        "b");

    touchID.authenticate(reason);
    // authenticate returns before any reply, so nothing has been emitted yet.
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(fakeobjc::evaluations(), 1);
    EXPECT_EQ(fakeobjc::evaluationPolicy(0), DEVICE_OWNER);
    EXPECT_EQ(fakeobjc::evaluationReason(0), reason.toStdString());

    fakeobjc::reply(0, true, std::nullopt);
    // The fake answers on its own thread; waitForSignals below runs the event loop so the queued
    // emission can reach the GUI thread.
    EXPECT_TRUE(fakeobjc::lastReplyOnAnotherThread());
    ASSERT_TRUE(waitForSignals(finished));
    EXPECT_EQ(receiver.values, std::vector<bool>{true});
    EXPECT_EQ(receiver.onGuiThread, std::vector<bool>{true});
    EXPECT_TRUE(log.linesStartingWith(":MacIntegration: ").empty());
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, AnUnsuccessfulReplyAnswersFalse) {
    useFakeLibrary();
    LogRecorder log;
    TouchID touchID;
    Receiver receiver(touchID);
    QSignalSpy finished(&touchID, &TouchID::finished);

    touchID.authenticate("log in to Velmora as bob");
    // A refusal with an error text logs "not completed" with that text; the second refusal carries
    // no error and adds no line.
    fakeobjc::reply(0, false, "Canceled by user.");
    ASSERT_TRUE(waitForSignals(finished));
    touchID.authenticate("log in to Velmora as bob");
    fakeobjc::reply(1, false, std::nullopt);
    ASSERT_TRUE(waitForSignals(finished, 2));

    EXPECT_EQ(receiver.values, (std::vector<bool>{false, false}));
    EXPECT_EQ(receiver.onGuiThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(log.linesStartingWith(":MacIntegration: "),
              Lines{":MacIntegration: Touch ID not completed: Canceled by user."});
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, OverlappingEvaluationsEachKeepTheirOwnContext) {
    useFakeLibrary();
    TouchID touchID;
    Receiver receiver(touchID);
    QSignalSpy finished(&touchID, &TouchID::finished);

    touchID.authenticate("first");
    touchID.authenticate("second");
    ASSERT_EQ(fakeobjc::evaluations(), 2);
    // The first context lives on for its reply, held by the reply alone;
    // the second is also the provider's current one.
    EXPECT_TRUE(fakeobjc::contextAlive(0));
    // The first context is held only by its pending reply (one reference), while the second is
    // held by its reply and by the provider (two).
    EXPECT_EQ(fakeobjc::contextReferences(0), 1);
    EXPECT_EQ(fakeobjc::contextReferences(1), 2);

    fakeobjc::reply(0, false, std::nullopt);
    ASSERT_TRUE(waitForSignals(finished));
    // The release of the first context happens through a posted event, so it is flushed before
    // liveness is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(fakeobjc::contextAlive(0));
    // The older reply left the current context alone.
    EXPECT_EQ(fakeobjc::contextReferences(1), 2);

    // The reply to the current context also answers, and after its posted release
    // expectNoObjectsLeft shows both contexts freed.
    fakeobjc::reply(1, true, std::nullopt);
    ASSERT_TRUE(waitForSignals(finished, 2));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.values, (std::vector<bool>{false, true}));
    EXPECT_EQ(receiver.onGuiThread, (std::vector<bool>{true, true}));
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, ASecondReplyToOneEvaluationIsIgnored) {
    useFakeLibrary();
    TouchID touchID;
    QSignalSpy finished(&touchID, &TouchID::finished);
    touchID.authenticate("log in to Velmora as bob");
    // The final argument makes the fake call the same reply block twice; only the first call may
    // emit.
    fakeobjc::reply(0, true, std::nullopt, 2);
    ASSERT_TRUE(waitForSignals(finished));
    // Both replies were made before reply() returned: anything queued is here now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{true});
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationTouchID, AReplyAfterTheProviderWentIsDropped) {
    useFakeLibrary();
    auto touchID = std::make_unique<TouchID>();
    QSignalSpy finished(touchID.get(), &TouchID::finished);
    touchID->authenticate("log in to Velmora as bob");
    // Destroying the provider leaves its pending context alive, held by the reply block alone.
    touchID.reset();
    EXPECT_TRUE(fakeobjc::contextAlive(0));
    fakeobjc::reply(0, true, std::nullopt);
    QCoreApplication::sendPostedEvents();
    // The reply arrives after the provider is gone, so nothing is emitted, and the context is
    // still freed.
    EXPECT_EQ(finished.count(), 0);
    expectNoObjectsLeft();
}

TEST_F(MacIntegrationDock, ShowsAndHidesTheDockIcon) {
    useFakeLibrary();
    LogRecorder log;
    launcher::setDockIconVisible(false);
    // Hiding makes one activation-policy call; showing sets the other policy and then activates
    // the app, in that order.
    EXPECT_EQ(fakeobjc::applicationCalls(), Lines{"setActivationPolicy:1"});
    launcher::setDockIconVisible(true);
    EXPECT_EQ(fakeobjc::applicationCalls(), (Lines{"setActivationPolicy:1", "setActivationPolicy:0",
                                                   "activateIgnoringOtherApps:1"}));
    EXPECT_TRUE(log.linesStartingWith(":MacIntegration: ").empty());

    fakeobjc::removeMethod("NSApplication", "activateIgnoringOtherApps:");
    // With activateIgnoringOtherApps: removed, showing logs one failure naming the missing
    // selector.
    launcher::setDockIconVisible(true);
    EXPECT_EQ(log.linesStartingWith(":MacIntegration: "),
              Lines{":MacIntegration: Could not change the Dock icon: no method "
                    "activateIgnoringOtherApps:"});
}

TEST_F(MacIntegrationDock, WithoutAppKitTouchIDStillWorks) {
    useFakeLibrary("/nonexistent/AppKit.framework/AppKit");
    LogRecorder log;
    launcher::setDockIconVisible(false);
    launcher::setDockIconVisible(true);
    const Lines lines = log.linesStartingWith(":MacIntegration: ");
    // Two Dock calls against a missing AppKit path log a single line, and nothing reaches the
    // fake's application object.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(":MacIntegration: AppKit framework unavailable: "
                             "/nonexistent/AppKit.framework/AppKit",
                             0),
              0u)
        << lines[0];
    EXPECT_TRUE(fakeobjc::applicationCalls().empty());

    TouchID touchID;
    EXPECT_TRUE(touchID.isAvailable());
    // Touch ID loads the runtime independently of AppKit: it answers true and adds no log line.
    EXPECT_EQ(log.linesStartingWith(":MacIntegration: ").size(), 1u);
}
