// The desktop's opener started on its own and watched: how it ends tells,
// for a while, whether anything opened; it is never waited for nor killed,
// and it outlives what watched it.
#include "launcher/platform/DesktopOpener.h"
#include "launcher/platform/SystemInfo.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"

#include <gtest/gtest.h>

#include <QObject>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace launcher::platform {
namespace {

using namespace std::chrono_literals;
using test::StandInOpener;
using test::waitUntil;

std::string standIn() {
    const auto found = findProgram(DESKTOP_OPENER);
    EXPECT_TRUE(found) << found.error().message;
    return found ? found.value() : std::string();
}

TEST(DesktopOpener, OnlyAnEndSayingNothingOpenedIsTold) {
    struct Case {
        int status;
        bool told;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true},
                          Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.status);
        StandInOpener opener(c.status);
        QObject context;
        std::vector<int> heard;
        const auto error = startOpener({standIn(), "https://velmora.example/a b"}, &context,
                                       [&](int status) { heard.push_back(status); });
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://velmora.example/a b"});
        EXPECT_EQ(heard, c.told ? std::vector<int>{c.status} : std::vector<int>{});
    }
}

TEST(DesktopOpener, AnOpenerStillRunningAfterItsAnswerTimeSaysNothingLater) {
    StandInOpener opener(3);
    opener.hold();
    QObject context;
    std::vector<int> heard;
    ASSERT_FALSE(startOpener(
        {standIn(), "/home/ann/logs"}, &context, [&](int status) { heard.push_back(status); },
        100ms));
    // The watch ends with its answer time; the opener runs on.
    ASSERT_TRUE(waitUntil([&] { return context.children().isEmpty(); }));
    EXPECT_EQ(StandInOpener::uncollected().size(), 1u);
    opener.letGo();
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"/home/ann/logs"});
    EXPECT_TRUE(heard.empty());
}

TEST(DesktopOpener, TheOpenerOutlivesItsWatcherInASessionOfItsOwn) {
    StandInOpener opener(3);
    opener.hold();
    auto context = std::make_unique<QObject>();
    bool heard = false;
    ASSERT_FALSE(startOpener({standIn(), "https://velmora.example/"}, context.get(),
                             [&](int) { heard = true; }));
    ASSERT_TRUE(waitUntil([] { return StandInOpener::uncollected().size() == 1; }));
    const long pid = StandInOpener::uncollected().front();
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), pid) << "not a session of its own";

    // The window that opened it goes: it runs on, and is collected once it
    // ends, without a word.
    context.reset();
    EXPECT_FALSE(waitUntil([&] { return StandInOpener::running().empty(); }, 500ms))
        << "the opener was ended";
    EXPECT_EQ(StandInOpener::running(), std::vector<long>{pid});
    opener.letGo();
    EXPECT_EQ(opener.opened().size(), 1u);
    EXPECT_FALSE(heard);
}

TEST(DesktopOpener, AnOpenerThatCannotStartIsAnErrorAtOnce) {
    QObject context;
    bool heard = false;
    const auto error = startOpener({"/nonexistent/xdg-open", "https://velmora.example/"}, &context,
                                   [&](int) { heard = true; });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message.empty());
    EXPECT_TRUE(context.children().isEmpty());
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace launcher::platform
