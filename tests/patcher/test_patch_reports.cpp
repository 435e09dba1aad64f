// How a patch run's reports reach the thread that owns its thread object:
// in order, many to a wake-up, and never after the object is gone. The
// order through a whole run is checked with the run's own tests.

#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>
#include <QEvent>
#include <QPointer>
#include <QTest>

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

// Reports "status N" and, every tenth, "progress N" from a thread of its
// own, as the run's thread does.
void reportFromAnotherThread(LauncherPatcherThread& reporter, int count) {
    std::thread worker([&reporter, count] {
        for (int i = 0; i < count; ++i) {
            reporter.report(&LauncherPatcherThread::statusUpdate,
                            QStringLiteral("status %1").arg(i));
            if (i % 10 == 0)
                reporter.report(&LauncherPatcherThread::progressUpdate, i);
        }
    });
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

TEST(PatchReports, ArriveInOrderManyToAWakeUp) {
    constexpr int COUNT = 20000;
    LauncherPatcherThread reporter;
    QObject receiver;
    EventCounter counter;
    reporter.installEventFilter(&counter);
    receiver.installEventFilter(&counter);
    std::vector<std::string> seen;
    QObject::connect(&reporter, &LauncherPatcherThread::statusUpdate, &receiver,
                     [&](const QString& text) { seen.push_back(text.toStdString()); });
    QObject::connect(&reporter, &LauncherPatcherThread::progressUpdate, &receiver,
                     [&](int value) { seen.push_back("progress " + std::to_string(value)); });

    reportFromAnotherThread(reporter, COUNT);
    // Nothing is emitted on the reporting thread.
    EXPECT_TRUE(seen.empty());
    const std::vector<std::string> expected = expectedReports(COUNT);
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= expected.size(); }, 10s));
    EXPECT_EQ(seen, expected);
    // An event a report would be 22,000; a batch takes many.
    EXPECT_LT(counter.count, 100);
}

TEST(PatchReports, NothingArrivesAfterTheThreadObjectIsGone) {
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
    ASSERT_TRUE(waitUntil([&] { return watch.isNull(); }, 10s));
    // Time for any delivery still due.
    QTest::qWait(50);
    EXPECT_EQ(seen, (std::vector<std::string>{"status 0", "status 1", "status 2", "status 3"}));
}

TEST(PatchReports, OnTheOwnersThreadAReportIsEmittedAtOnce) {
    LauncherPatcherThread reporter;
    QObject receiver;
    std::vector<std::string> seen;
    QObject::connect(&reporter, &LauncherPatcherThread::statusUpdate, &receiver,
                     [&](const QString& text) { seen.push_back(text.toStdString()); });
    reporter.report(&LauncherPatcherThread::statusUpdate, QStringLiteral("now"));
    EXPECT_EQ(seen, std::vector<std::string>{"now"});
}

}  // namespace
}  // namespace launcher::patcher
