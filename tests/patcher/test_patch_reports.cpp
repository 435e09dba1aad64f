// How a patch run's reports reach the thread that owns its thread object:
// in order, many to a wake-up, and never after the object is gone. The
// order through a whole run is checked with the run's own tests.

#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Counts the events that wake this thread for the reports: those posted to
// the thread object and to the receiver.
class EventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

// Reports "status N" and, every tenth, "progress N", as the run's thread
// does; a short pause every hundred when `paced`, so that they come over
// many batches.
void reportAll(LauncherPatcherThread& reporter, int count, bool paced = false) {
    for (int i = 0; i < count; ++i) {
        reporter.report(&LauncherPatcherThread::statusUpdate, QStringLiteral("status %1").arg(i));
        if (i % 10 == 0)
            reporter.report(&LauncherPatcherThread::progressUpdate, i);
        if (paced && i % 100 == 0)
            std::this_thread::sleep_for(5ms);
    }
}

void reportFromAnotherThread(LauncherPatcherThread& reporter, int count) {
    std::thread worker([&reporter, count] { reportAll(reporter, count); });
    worker.join();
}

std::vector<std::string> expectedReports(int count) {
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back("status " + std::to_string(i));
        if (i % 10 == 0)
            expected.push_back("progress " + std::to_string(i));
    }
    return expected;
}

// A thread object that nobody starts, and a receiver on this thread that
// notes its reports; `onStatus` runs after a status is noted.
class PatchReports : public ::testing::Test {
protected:
    PatchReports() {
        QObject::connect(&reporter, &LauncherPatcherThread::statusUpdate, &receiver,
                         [this](const QString& text) {
                             seen.push_back(text.toStdString());
                             if (onStatus)
                                 onStatus(text);
                         });
        QObject::connect(
            &reporter, &LauncherPatcherThread::progressUpdate, &receiver,
            [this](int value) { seen.push_back("progress " + std::to_string(value)); });
    }
    bool seenAll(int count) { return seen.size() >= expectedReports(count).size(); }

    LauncherPatcherThread reporter;
    QObject receiver;
    std::vector<std::string> seen;
    std::function<void(const QString&)> onStatus;
};

TEST_F(PatchReports, ArriveInOrderManyToAWakeUp) {
    constexpr int COUNT = 20000;
    EventCounter counter;
    reporter.installEventFilter(&counter);
    receiver.installEventFilter(&counter);
    // A direct connection runs where the signal is emitted.
    std::atomic<int> emittedElsewhere = 0;
    QObject::connect(
        &reporter, &LauncherPatcherThread::statusUpdate, &receiver,
        [&] {
            if (QThread::currentThread() != receiver.thread())
                ++emittedElsewhere;
        },
        Qt::DirectConnection);

    reportFromAnotherThread(reporter, COUNT);
    ASSERT_TRUE(waitUntil([&] { return seenAll(COUNT); }));
    EXPECT_EQ(seen, expectedReports(COUNT));
    EXPECT_EQ(emittedElsewhere, 0);
    // Posted events: one a report would be 22,000.
    EXPECT_LT(counter.count, 100);
}

TEST_F(PatchReports, AReportAfterAQuietSpellArrivesToo) {
    // Each round: "status 0" and "progress 0".
    for (int round = 0; round < 3; ++round) {
        reportFromAnotherThread(reporter, 1);
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 2 * std::size_t(round + 1); }))
            << "round " << round;
        // Longer than the pause after a batch.
        QTest::qWait(50);
    }
}

TEST_F(PatchReports, KeepArrivingWhileAReceiverRunsAnEventLoop) {
    constexpr int COUNT = 1000;
    bool allSeenWithinTheLoop = false;
    // A dialog's loop at the first report.
    onStatus = [&](const QString& text) {
        if (text == QLatin1String("status 0"))
            allSeenWithinTheLoop = waitUntil([&] { return seenAll(COUNT); });
    };
    std::thread worker([this] { reportAll(reporter, COUNT, true); });
    const bool arrived = waitUntil([&] { return seenAll(COUNT); });
    worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(allSeenWithinTheLoop);
    EXPECT_EQ(seen, expectedReports(COUNT));
}

TEST_F(PatchReports, OnTheOwnersThreadAReportIsEmittedAtOnce) {
    reporter.report(&LauncherPatcherThread::statusUpdate, QStringLiteral("now"));
    EXPECT_EQ(seen, std::vector<std::string>{"now"});
}

TEST(PatchReportsOfADeletedThread, NothingArrivesAfterTheThreadObjectIsGone) {
    auto* reporter = new LauncherPatcherThread;
    QObject receiver;
    std::vector<std::string> seen;
    QObject::connect(reporter, &LauncherPatcherThread::statusUpdate, &receiver,
                     [&](const QString& text) {
                         seen.push_back(text.toStdString());
                         if (text == QLatin1String("status 3"))
                             delete reporter;
                     });
    QPointer<LauncherPatcherThread> watch(reporter);
    reportFromAnotherThread(*reporter, 100);
    ASSERT_TRUE(waitUntil([&] { return watch.isNull(); }));
    // Time for any delivery still due.
    QTest::qWait(50);
    EXPECT_EQ(seen, (std::vector<std::string>{"status 0", "status 1", "status 2", "status 3"}));
}

}  // namespace
}  // namespace launcher::patcher
