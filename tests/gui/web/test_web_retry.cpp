// The retrying loader against a stand-in view, in real time scaled down to
// milliseconds: what it loads when, what it stops, and what it writes.

#include "launcher/gui/web/WebRetry.h"
#include "tests/gui/web/FakeWebView.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace launcher::test {
namespace {

using namespace std::chrono_literals;
using gui::WebRetry;
using Lines = std::vector<std::string>;

constexpr auto TIMEOUT = 300ms;
const WebRetry::Delays DELAYS{60ms, 160ms, 400ms};
// Long enough for anything the loader would still do on its own.
constexpr auto QUIET = 1200ms;

const QString URL = QStringLiteral("https://api.velmora.example/launcher/");

// Qt's timers may fire up to 5 % early.
qint64 atLeast(std::chrono::milliseconds time) {
    return time.count() * 95 / 100;
}

struct Fixture {
    std::shared_ptr<ViewRecord> record = std::make_shared<ViewRecord>();
    FakeWebView* view = new FakeWebView(record);
    WebRetry* loader;
    LogRecorder log;

    explicit Fixture(std::chrono::milliseconds timeout = TIMEOUT, WebRetry::Delays delays = DELAYS)
        : loader(new WebRetry(view, URL, QStringLiteral("News"), timeout, std::move(delays))) {}
    ~Fixture() { delete view; }

    Lines lines() const { return log.linesStartingWith(":WebRetry:"); }
    bool waitForLoads(std::size_t count, std::chrono::milliseconds time = 10s) {
        return waitUntil([&] { return record->loads().size() >= count; }, time);
    }
    // Nothing more happens within QUIET.
    bool staysQuiet() {
        const std::size_t before = record->events.size();
        return !waitUntil([&] { return record->events.size() != before; }, QUIET);
    }
};

const std::string RETRY = ":WebRetry: News failed to load. Retrying in 0 s.";
const std::string GIVE_UP = ":WebRetry: News failed to load.";
const std::string STILL = ":WebRetry: News still loading after 0 s.";

TEST(WebRetry, ConstructionStartsNothing) {
    Fixture f;
    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.loader->parent(), f.view);
    EXPECT_EQ(f.loader->retries(), 0);
}

TEST(WebRetry, APageThatLoadsAtOnceWritesNothingAndIsNotStopped) {
    Fixture f;
    f.loader->load();
    ASSERT_EQ(f.record->loads().size(), 1u);
    EXPECT_EQ(f.record->loads()[0].url, QUrl(URL));
    emit f.view->loadFinished(true);

    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.record->stops(), 0);
    EXPECT_EQ(f.loader->retries(), 0);
    EXPECT_TRUE(f.lines().empty());
}

TEST(WebRetry, ARefusingHostGetsFourAttemptsAfterEachDelayInTurnThenTheLoaderGivesUp) {
    Fixture f;
    f.view->failEveryLoad = true;
    f.loader->load();

    ASSERT_TRUE(f.waitForLoads(4));
    EXPECT_TRUE(f.staysQuiet());
    const auto loads = f.record->loads();
    ASSERT_EQ(loads.size(), 4u);
    for (std::size_t i = 0; i < DELAYS.size(); ++i) {
        EXPECT_EQ(loads[i + 1].url, QUrl(URL));
        EXPECT_GE(loads[i + 1].atMs - loads[i].atMs, atLeast(DELAYS[i])) << "retry " << i + 1;
    }
    EXPECT_EQ(f.lines(), (Lines{RETRY, RETRY, RETRY, GIVE_UP}));
    EXPECT_EQ(f.loader->retries(), 3);

    // Given up for good: another failure only says so again.
    emit f.view->loadFinished(false);
    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.lines(), (Lines{RETRY, RETRY, RETRY, GIVE_UP, GIVE_UP}));
}

TEST(WebRetry, AHangingLoadIsStoppedAfterTheTimeOutAndItsFailureRetried) {
    Fixture f;
    f.loader->load();

    ASSERT_TRUE(f.waitForLoads(4));
    ASSERT_TRUE(waitUntil([&] { return f.lines().size() == 8; }));
    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.lines(), (Lines{STILL, RETRY, STILL, RETRY, STILL, RETRY, STILL, GIVE_UP}));
    // Each attempt ran its whole time-out before it was stopped.
    const auto& events = f.record->events;
    ASSERT_EQ(events.size(), 8u);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].kind, ViewRecord::Event::SetUrl);
        EXPECT_EQ(events[i + 1].kind, ViewRecord::Event::Stop);
        // The watchdog starts just before the view records its load, so a
        // busy machine may take a little of the time-out in between.
        EXPECT_GE(events[i + 1].atMs - events[i].atMs, atLeast(TIMEOUT) - 50);
    }
}

TEST(WebRetry, AFailureAfterASuccessUsesTheNextDelayNotTheFirst) {
    Fixture f;
    f.loader->load();
    emit f.view->loadFinished(false);
    ASSERT_TRUE(f.waitForLoads(2));
    emit f.view->loadFinished(true);
    EXPECT_EQ(f.loader->retries(), 1);

    // Later the caller's own reload fails: it enters the same budget.
    const qint64 failedAt = f.record->clock.elapsed();
    emit f.view->loadFinished(false);
    ASSERT_TRUE(f.waitForLoads(3));
    EXPECT_GE(f.record->loads()[2].atMs - failedAt, atLeast(DELAYS[1]));
    EXPECT_EQ(f.loader->retries(), 2);
}

TEST(WebRetry, TwoFailuresWhileARetryWaitsScheduleTwoRetriesAndBothRun) {
    Fixture f;
    f.loader->load();
    emit f.view->loadFinished(false);
    emit f.view->loadFinished(false);

    ASSERT_TRUE(f.waitForLoads(3));
    emit f.view->loadFinished(true);
    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.record->loads().size(), 3u);
    EXPECT_EQ(f.loader->retries(), 2);
    EXPECT_EQ(f.lines(), (Lines{RETRY, RETRY}));
}

TEST(WebRetry, AReloadByTheCallerRunsWithoutTheWatchdog) {
    Fixture f;
    f.loader->load();
    emit f.view->loadFinished(true);
    // The view's own reload, not the loader's load(): it hangs unwatched.
    f.view->setUrl(QUrl(URL));

    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.record->stops(), 0);
    EXPECT_TRUE(f.lines().empty());
}

TEST(WebRetry, AFailedNavigationInsideThePageRetriesTheLoadersOwnAddress) {
    Fixture f;
    f.loader->load();
    emit f.view->loadFinished(true);
    // A link within the page leads elsewhere on the host and fails.
    f.view->setUrl(QUrl(QStringLiteral("https://api.velmora.example/launcher/news/7")));
    emit f.view->loadFinished(false);

    ASSERT_TRUE(f.waitForLoads(3));
    EXPECT_EQ(f.record->loads()[2].url, QUrl(URL));
}

// A clicked link that the page handed to the browser is reported as a
// failed load, but the page is still there.
TEST(WebRetry, ANavigationThePageRefusedIsNoFailedLoad) {
    Fixture f;
    f.loader->load();
    emit f.view->loadFinished(true);
    f.view->refused = true;
    for (int click = 0; click < 4; ++click)
        emit f.view->loadFinished(false);

    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.record->loads().size(), 1u);
    EXPECT_EQ(f.loader->retries(), 0);
    EXPECT_TRUE(f.lines().empty());

    // A real failure afterwards gets the first retry.
    f.view->refused = false;
    emit f.view->loadFinished(false);
    ASSERT_TRUE(f.waitForLoads(2));
    EXPECT_EQ(f.lines(), Lines{RETRY});
    EXPECT_EQ(f.loader->retries(), 1);
}

TEST(WebRetry, ARefusedNavigationLeavesARunningLoadWatched) {
    Fixture f;
    f.loader->load();
    f.view->refused = true;
    emit f.view->loadFinished(false);
    f.view->refused = false;

    // The load hangs on: its time-out stops it, and that failure retries.
    ASSERT_TRUE(f.waitForLoads(2));
    EXPECT_EQ(f.lines(), (Lines{STILL, RETRY}));
    EXPECT_EQ(f.record->stops(), 1);
}

TEST(WebRetry, AViewThatReportsNothingAfterTheStopLeavesTheLoaderIdle) {
    // 1.2 s is written in whole seconds: 1.
    Fixture f(1200ms);
    f.view->reportsStops = false;
    f.loader->load();

    ASSERT_TRUE(waitUntil([&] { return f.record->stops() == 1; }));
    EXPECT_TRUE(f.staysQuiet());
    EXPECT_EQ(f.record->loads().size(), 1u);
    EXPECT_EQ(f.loader->retries(), 0);
    EXPECT_EQ(f.lines(), (Lines{":WebRetry: News still loading after 1 s."}));
}

TEST(WebRetry, DestroyingTheViewDropsThePendingWatchdog) {
    auto record = std::make_shared<ViewRecord>();
    auto* view = new FakeWebView(record);
    QPointer<WebRetry> loader(new WebRetry(view, URL, QStringLiteral("News"), TIMEOUT, DELAYS));
    loader->load();
    delete view;

    EXPECT_TRUE(loader.isNull());
    EXPECT_FALSE(waitUntil([&] { return record->stops() > 0; }, QUIET));
}

TEST(WebRetry, DestroyingTheViewDropsThePendingRetry) {
    auto record = std::make_shared<ViewRecord>();
    auto* view = new FakeWebView(record);
    QPointer<WebRetry> loader(new WebRetry(view, URL, QStringLiteral("News"), TIMEOUT, DELAYS));
    loader->load();
    emit view->loadFinished(false);
    delete view;

    EXPECT_TRUE(loader.isNull());
    EXPECT_FALSE(waitUntil([&] { return record->loads().size() > 1; }, QUIET));
}

TEST(WebRetry, TheLaunchersOwnTimingIsWrittenInWholeSeconds) {
    auto record = std::make_shared<ViewRecord>();
    auto* view = new FakeWebView(record);
    LogRecorder log;
    auto* loader = new WebRetry(view, URL, QStringLiteral("Release notes"));
    loader->load();
    // Four failures in a row, each before any retry is due.
    for (int i = 0; i < 4; ++i)
        emit view->loadFinished(false);
    delete view;

    EXPECT_EQ(log.linesStartingWith(":WebRetry:"),
              (Lines{":WebRetry: Release notes failed to load. Retrying in 3 s.",
                     ":WebRetry: Release notes failed to load. Retrying in 10 s.",
                     ":WebRetry: Release notes failed to load. Retrying in 30 s.",
                     ":WebRetry: Release notes failed to load."}));
}

}  // namespace
}  // namespace launcher::test
