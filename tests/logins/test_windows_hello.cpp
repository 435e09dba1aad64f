// WindowsHello over fake combase entry points and fake COM objects, on the
// Qt event loop: the availability wait, the prompt's polling, every line.
#include "launcher/logins/WindowsHello.h"
#include "tests/logins/FakeWinRt.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using launcher::WindowsHello;
using launcher::test::FakeWinRt;
using launcher::test::HR_ACCESS_DENIED;
using launcher::test::HR_CLASS_NOT_REGISTERED;
using launcher::test::HR_UNEXPECTED;
using launcher::test::LogRecorder;
using launcher::test::unlockAnswers;
using launcher::test::waitForSignals;
using launcher::test::waitUntil;
using namespace launcher::winrt;

namespace {

using Lines = std::vector<std::string>;

// The world's state that a settled or idle provider must not change.
std::pair<std::size_t, int> footprint(const FakeWinRt& world) {
    // calls has one entry per entry-point or COM call the fake recorded, and statusReads counts
    // status polls. Equal snapshots before and after a step mean the step reached no WinRT code.
    return {world.calls.size(), world.statusReads};
}

// One availability scenario. script adjusts a fresh FakeWinRt before the provider is built,
// available is the expected isAvailable answer, and lines are the exact prefixed log lines, empty
// when the check succeeds.
struct AvailabilityCase {
    const char* name;
    std::function<void(FakeWinRt&)> script;
    bool available;
    Lines lines;
};

// One prompt scenario that ends in a false answer. script sets up the failure and line is the
// single log line expected for it.
struct PromptCase {
    const char* name;
    std::function<void(FakeWinRt&)> script;
    std::string line;
    bool atStart;  // fails before the prompt opens
};

}  // namespace

TEST(WindowsHelloAvailability, EveryOutcomeHasItsLineAndIsSettledOnce) {
    // Each case changes one knob of an otherwise succeeding fake. A failing entry point or missing
    // IAsyncInfo logs "Availability check failed" with the call and, where there is one, the
    // HRESULT. A completed check with another value logs "Unavailable" with a named reason or the
    // raw number. A status or result that cannot be read logs "Unavailable: None".
    const std::vector<AvailabilityCase> cases{
        {"available", [](FakeWinRt&) {}, true, {}},
        {"positive results succeed",
         [](FakeWinRt& w) {
             // Every step returning positive 1 must still give true, because only negative
             // HRESULTs count as failures.
             w.createString = w.getFactory = w.checkAvailability = 1;
             w.operationScript.queryInterface = w.operationScript.statusResult = 1;
             w.operationScript.getResults = 1;
         },
         true,
         {}},
        {"completed after a wait",
         [](FakeWinRt& w) {
             // The first two polls see the operation still running and the third sees it complete,
             // so the answer arrives only after waiting on the event loop.
             w.operationScript.statuses = {ASYNC_STARTED, ASYNC_STARTED, ASYNC_COMPLETED};
         },
         true,
         {}},
        {"class not registered",
         [](FakeWinRt& w) { w.getFactory = HR_CLASS_NOT_REGISTERED; },
         false,
         {":WindowsHello: Availability check failed: RoGetActivationFactory failed (0x80040154)"}},
        {"no class-name string",
         [](FakeWinRt& w) { w.createString = HR_UNEXPECTED; },
         false,
         {":WindowsHello: Availability check failed: WindowsCreateString failed"}},
        {"check refused",
         [](FakeWinRt& w) { w.checkAvailability = HR_ACCESS_DENIED; },
         false,
         {":WindowsHello: Availability check failed: CheckAvailabilityAsync failed (0x80070005)"}},
        {"no IAsyncInfo",
         [](FakeWinRt& w) { w.operationScript.queryInterface = HR_UNEXPECTED; },
         false,
         {":WindowsHello: Availability check failed: no IAsyncInfo"}},
        {"no device",
         [](FakeWinRt& w) { w.operationScript.value = 1; },
         false,
         {":WindowsHello: Unavailable: no Windows Hello device"}},
        {"not set up",
         [](FakeWinRt& w) { w.operationScript.value = 2; },
         false,
         {":WindowsHello: Unavailable: Windows Hello not set up for this user"}},
        {"device busy",
         [](FakeWinRt& w) { w.operationScript.value = 4; },
         false,
         {":WindowsHello: Unavailable: device busy"}},
        {"value outside the table",
         [](FakeWinRt& w) { w.operationScript.value = 7; },
         false,
         {":WindowsHello: Unavailable: 7"}},
        {"cancelled",
         [](FakeWinRt& w) { w.operationScript.statuses = {2}; },
         false,
         {":WindowsHello: Unavailable: None"}},
        {"failed",
         [](FakeWinRt& w) { w.operationScript.statuses = {3}; },
         false,
         {":WindowsHello: Unavailable: None"}},
        {"status unreadable",
         [](FakeWinRt& w) { w.operationScript.statusResult = HR_UNEXPECTED; },
         false,
         {":WindowsHello: Unavailable: None"}},
        {"result unreadable",
         [](FakeWinRt& w) { w.operationScript.getResults = HR_UNEXPECTED; },
         false,
         {":WindowsHello: Unavailable: None"}},
    };
    // Each case gets its own fake world, log recorder and provider, so nothing carries over
    // between cases. The recorder exists before isAvailable runs, so every line of the check is
    // caught.
    for (const AvailabilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWinRt world;
        c.script(world);
        LogRecorder log;
        WindowsHello hello({}, world.entryPoints());
        EXPECT_EQ(hello.isAvailable(), c.available);
        EXPECT_EQ(log.linesStartingWith(":WindowsHello: "), c.lines);
        // Whatever the outcome, every COM object handed out is released and every HSTRING deleted.
        // CheckAvailabilityAsync starts at most once, and not at all when an earlier step failed.
        EXPECT_TRUE(world.allReleased());
        EXPECT_EQ(world.liveStrings(), 0);
        EXPECT_LE(world.checkAvailabilityCalls, 1);

        // Settled: no further call and no further line.
        const auto before = footprint(world);
        // The answer is cached: asking again returns the same value with no call, no poll and no
        // new line.
        EXPECT_EQ(hello.isAvailable(), c.available);
        EXPECT_EQ(footprint(world), before);
        EXPECT_EQ(log.linesStartingWith(":WindowsHello: "), c.lines);
    }
}

TEST(WindowsHelloAvailability, TheFactoryIsReleasedBeforeTheWait) {
    FakeWinRt world;
    world.operationScript.statuses = {ASYNC_STARTED, ASYNC_COMPLETED};
    WindowsHello hello({}, world.entryPoints());
    int staticsDuringWait = -1;
    // The zero-delay timer can only fire while isAvailable runs the event loop between polls. It
    // therefore samples the statics reference count mid-wait, and 0 shows the factory was released
    // before the wait began.
    QTimer::singleShot(0, [&] { staticsDuringWait = world.statics.references; });
    EXPECT_TRUE(hello.isAvailable());
    EXPECT_EQ(staticsDuringWait, 0);
    EXPECT_EQ(world.statics.releases, 1);
}

TEST(WindowsHelloAvailability, GivesUpAfterOneHundredStepsAndKeepsTheAnswer) {
    FakeWinRt world;
    // The status never leaves ASYNC_STARTED, so the check runs out of steps. It answers false with
    // the same line as an unreadable status.
    world.operationScript.statuses = {ASYNC_STARTED};
    LogRecorder log;
    WindowsHello hello({}, world.entryPoints());
    // Other work goes on while the check waits.
    int otherSlotRuns = 0;
    // A zero-interval timer ticks only if the wait lets the event loop run instead of blocking.
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++otherSlotRuns; });
    other.start(0);

    EXPECT_FALSE(hello.isAvailable());
    other.stop();
    EXPECT_GT(otherSlotRuns, 0);
    // 100 steps read the status 101 times, then once more.
    EXPECT_EQ(world.statusReads, 102);
    EXPECT_EQ(log.linesStartingWith(":WindowsHello: "), Lines{":WindowsHello: Unavailable: None"});
    // The running operation was closed and given back.
    EXPECT_EQ(world.calls.back(), "operation.Release");
    EXPECT_TRUE(world.allReleased());

    // A timed-out answer is cached like any other.
    const auto before = footprint(world);
    EXPECT_FALSE(hello.isAvailable());
    EXPECT_EQ(footprint(world), before);
}

TEST(WindowsHelloAvailability, SurvivesBeingDeletedWhileItWaits) {
    FakeWinRt world;
    world.operationScript.statuses = {ASYNC_STARTED, ASYNC_STARTED, ASYNC_STARTED, ASYNC_COMPLETED};
    QPointer<WindowsHello> hello = new WindowsHello({}, world.entryPoints());
    // The deferred delete is queued to run while isAvailable is still polling. The check still
    // returns true, the QPointer is already null when it returns, and every COM object ends
    // released.
    QTimer::singleShot(0, hello, [&] { hello->deleteLater(); });
    EXPECT_TRUE(hello->isAvailable());
    EXPECT_TRUE(hello.isNull());
    EXPECT_TRUE(world.allReleased());
}

TEST(WindowsHelloPrompt, PollsUntilVerifiedAndAnswersTrueWithoutALine) {
    FakeWinRt world;
    world.operationScript.statuses = {ASYNC_STARTED, ASYNC_STARTED, ASYNC_COMPLETED};
    world.operationScript.value = VERIFIED;
    LogRecorder log;
    // The handle function's value must reach the request unchanged as its window.
    WindowsHello hello([] { return quintptr(0x1234); }, world.entryPoints());
    QSignalSpy finished(&hello, &WindowsHello::finished);
    const QString reason = QString::fromUtf8(
        "Log in to Velmora as b\xF0\x9F\x98\x80"
        "b");

    hello.authenticate(reason);
    // authenticate only opens the prompt; the success answer comes later from a poll.
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].window, 0x1234u);
    // The message arrives as the reason's UTF-16 text, with 22 units before the pair, 2 for it and
    // 1 after, 25 in all.
    EXPECT_EQ(world.requests[0].message, reason.toStdU16String());
    EXPECT_EQ(world.requests[0].message.size(), 25u);  // the pair counts two
    // The prompt goes through the interop factory, not the statics used for availability, and asks
    // for the verification-operation interface.
    EXPECT_EQ(world.requests[0].iid, GUID::parse(IID_ASYNC_VERIFICATION).value());
    EXPECT_EQ(world.factoryIids.back(), GUID::parse(IID_INTEROP).value());
    // The message string goes first, then the factory.
    const auto deleted = std::find(world.calls.begin(), world.calls.end(),
                                   "WindowsDeleteString(" + reason.toStdString() + ")");
    const auto released = std::find(world.calls.begin(), world.calls.end(), "interop.Release");
    // Adjacent entries prove the order: the interop release is the very next call after the
    // message string's delete.
    ASSERT_NE(deleted, world.calls.end());
    EXPECT_EQ(deleted + 1, released);

    ASSERT_TRUE(waitForSignals(finished));
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{true});
    // There are three polls for three scripted statuses, so polling stops at the first completed
    // status.
    EXPECT_EQ(world.statusReads, 3);
    EXPECT_TRUE(log.linesStartingWith(":WindowsHello: ").empty());
    // On completion the result is read, then the info is closed and released, and the operation is
    // released last.
    EXPECT_EQ(Lines(world.calls.end() - 4, world.calls.end()),
              (Lines{"operation.GetResults", "info.Close", "info.Release", "operation.Release"}));
    EXPECT_TRUE(world.allReleased());
    EXPECT_EQ(world.liveStrings(), 0);
}

TEST(WindowsHelloPrompt, AnOpenPromptIsPolledAndASecondRequestIgnored) {
    FakeWinRt world;
    world.operationScript.statuses = {ASYNC_STARTED};
    LogRecorder log;
    // An empty WindowHandle means the prompt gets window 0. The unique_ptr lets the test destroy
    // the provider while a prompt is open.
    auto hello = std::make_unique<WindowsHello>(WindowsHello::WindowHandle{}, world.entryPoints());
    QSignalSpy finished(hello.get(), &WindowsHello::finished);

    hello->authenticate("first");
    // Reaching five status reads shows the open prompt keeps polling on the event loop while the
    // status stays ASYNC_STARTED.
    ASSERT_TRUE(waitUntil([&] { return world.statusReads >= 5; }));
    EXPECT_EQ(finished.count(), 0);
    const std::size_t callsBefore = world.calls.size();
    // A request made while a prompt is open is dropped: it makes no new request, no call, no
    // answer and no line.
    hello->authenticate("second");
    EXPECT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.calls.size(), callsBefore);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(log.linesStartingWith(":WindowsHello: ").empty());

    // With the next poll seeing completion and the value left at its default, the open prompt
    // answers true.
    world.operationScript.statuses = {ASYNC_COMPLETED};
    ASSERT_TRUE(waitForSignals(finished));
    // Events the completion posted are delivered before checking that everything was released.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{true});
    EXPECT_TRUE(world.allReleased());

    // Idle again: the next request opens a prompt, which goes with the provider.
    world.operationScript.statuses = {ASYNC_STARTED};
    hello->authenticate("third");
    EXPECT_EQ(world.requests.size(), 2u);
    EXPECT_FALSE(world.allReleased());
    hello.reset();
    EXPECT_TRUE(world.allReleased());
    EXPECT_EQ(finished.count(), 1);
}

// A failed start answers before authenticate() returns; the other outcomes
// arrive from a poll. Either way the provider is idle again afterwards.
TEST(WindowsHelloPrompt, EveryOtherOutcomeAnswersFalseOnceWithItsLine) {
    // Cases with atStart fail while setting up the prompt and log "Could not start Windows Hello".
    // The others fail during polling and log "Not verified" with a named reason, the raw value, or
    // None when the status or result cannot be read. refusedString refuses only the message text,
    // so the class-name string is still created.
    const std::vector<PromptCase> cases{
        {"cancelled by the player", [](FakeWinRt& w) { w.operationScript.value = 6; },
         ":WindowsHello: Not verified: cancelled", false},
        {"too many attempts", [](FakeWinRt& w) { w.operationScript.value = 5; },
         ":WindowsHello: Not verified: too many attempts", false},
        {"result outside the table", [](FakeWinRt& w) { w.operationScript.value = 9; },
         ":WindowsHello: Not verified: 9", false},
        {"operation cancelled", [](FakeWinRt& w) { w.operationScript.statuses = {2}; },
         ":WindowsHello: Not verified: None", false},
        {"status unreadable", [](FakeWinRt& w) { w.operationScript.statusResult = HR_UNEXPECTED; },
         ":WindowsHello: Not verified: None", false},
        {"result unreadable", [](FakeWinRt& w) { w.operationScript.getResults = HR_ACCESS_DENIED; },
         ":WindowsHello: Not verified: None", false},
        {"request refused", [](FakeWinRt& w) { w.requestVerification = HR_UNEXPECTED; },
         ":WindowsHello: Could not start Windows Hello: "
         "RequestVerificationForWindowAsync failed (0x8000ffff)",
         true},
        {"no factory", [](FakeWinRt& w) { w.getFactory = HR_ACCESS_DENIED; },
         ":WindowsHello: Could not start Windows Hello: RoGetActivationFactory failed "
         "(0x80070005)",
         true},
        {"no message string", [](FakeWinRt& w) { w.refusedString = u"Log in to Velmora as bob"; },
         ":WindowsHello: Could not start Windows Hello: WindowsCreateString failed", true},
        {"no IAsyncInfo", [](FakeWinRt& w) { w.operationScript.queryInterface = HR_UNEXPECTED; },
         ":WindowsHello: Could not start Windows Hello: no IAsyncInfo", true},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWinRt world;
        c.script(world);
        LogRecorder log;
        WindowsHello hello({}, world.entryPoints());
        QSignalSpy finished(&hello, &WindowsHello::finished);
        hello.authenticate("Log in to Velmora as bob");
        // A start failure answers inside authenticate, while a polled failure answers only once
        // the event loop runs.
        EXPECT_EQ(finished.count(), c.atStart ? 1 : 0);
        ASSERT_TRUE(waitForSignals(finished));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{false});
        EXPECT_EQ(log.linesStartingWith(":WindowsHello: "), Lines{c.line});
        // The factory, the operation and every string were given back once.
        EXPECT_TRUE(world.allReleased());
        // The operation is released at most once, and never when the request produced none.
        EXPECT_LE(world.operation.releases, 1);
        EXPECT_EQ(world.liveStrings(), 0);
        // Without a window-handle function the prompt has no window.
        if (!world.requests.empty()) {
            EXPECT_EQ(world.requests[0].window, 0u);
        }

        // Idle: the next request is accepted.
        world.resetScript();
        hello.authenticate("again");
        ASSERT_TRUE(waitForSignals(finished, 2));
        EXPECT_EQ(unlockAnswers(finished), (std::vector<bool>{false, true}));
    }
}

TEST(WindowsHelloElsewhere, AnswersNotWindowsOnThisSystem) {
    LogRecorder log;
    // Given only a handle function, the provider answers as on a system that is not Windows. Both
    // availability reads log one line between them, while each authenticate answers false at once
    // and logs its own line.
    WindowsHello hello([] { return quintptr(1); });
    QSignalSpy finished(&hello, &WindowsHello::finished);
    EXPECT_FALSE(hello.isAvailable());
    EXPECT_FALSE(hello.isAvailable());
    hello.authenticate("Log in to Velmora as bob");
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{false});
    hello.authenticate("Log in to Velmora as bob");
    EXPECT_EQ(unlockAnswers(finished), (std::vector<bool>{false, false}));
    EXPECT_EQ(log.linesStartingWith(":WindowsHello: "),
              (Lines{":WindowsHello: Availability check failed: not Windows",
                     ":WindowsHello: Could not start Windows Hello: not Windows",
                     ":WindowsHello: Could not start Windows Hello: not Windows"}));
}
