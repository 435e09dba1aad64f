// The desktop's opener started on its own and watched: how it ends tells,
// for a while, whether anything opened; it is never waited for nor killed,
// and it outlives what watched it.
#include "launcher/platform/DesktopOpener.h"
#include "launcher/platform/SystemInfo.h"
#include "tests/support/PipedStandardInput.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"

#include <gtest/gtest.h>

#include <QObject>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// xdg-open's failures: a bad argument (1), no such file or folder (2), no
// program for the address (3), its program failed (4), no permission (5);
// and an end by a signal, which opened nothing it could vouch for.
TEST(DesktopOpener, EveryEndButSuccessIsToldWithItsLogText) {
    struct Case {
        int status;
        bool told;
        const char* logged;
    };
    for (const Case& c : {Case{0, false, "xdg-open ended with status 0"},
                          Case{1, true, "xdg-open ended with status 1"},
                          Case{2, true, "xdg-open ended with status 2"},
                          Case{3, true, "xdg-open ended with status 3"},
                          Case{4, true, "xdg-open ended with status 4"},
                          Case{5, true, "xdg-open ended with status 5"},
                          Case{-SIGKILL, true, "xdg-open was ended by signal 9"},
                          Case{-SIGTERM, true, "xdg-open was ended by signal 15"}}) {
        SCOPED_TRACE(c.status);
        StandInOpener opener(c.status);
        QObject context;
        std::vector<int> heard;
        const auto error = startOpener({standIn(), "https://velmora.example/a b"}, &context,
                                       [&](int status) { heard.push_back(status); });
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://velmora.example/a b"});
        EXPECT_EQ(heard, c.told ? std::vector<int>{c.status} : std::vector<int>{});
        EXPECT_EQ(openerEnded(c.status), c.logged);
    }
}

// What the opener starts keeps the streams it was given after the launcher
// has ended: a terminal or pipe there would stay open as long as a browser.
TEST(DesktopOpener, TheOpenerHoldsNoneOfTheLaunchersStreams) {
    StandInOpener opener;
    QObject context;
    {
        // Else an inherited standard input would be /dev/null too.
        const test::PipedStandardInput input;
        ASSERT_FALSE(startOpener({standIn(), "https://velmora.example/"}, &context, {}));
    }
    EXPECT_EQ(opener.opened().size(), 1u);
    EXPECT_EQ(opener.lastStreams(),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}

TEST(DesktopOpener, AnOpenerStillRunningAfterItsAnswerTimeSaysNothingLater) {
    StandInOpener opener(3);
    opener.hold();
    QObject context;
    std::vector<int> heard;
    ASSERT_FALSE(startOpener(
        {standIn(), "/home/ann/logs"}, &context, [&](int status) { heard.push_back(status); },
        100ms));
    // The watch ends with its answer time, well before the default one; the
    // opener runs on.
    constexpr auto wait = OPENER_ANSWER_TIME * 9 / 10;
    ASSERT_TRUE(waitUntil([&] { return context.children().isEmpty(); }, wait));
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

// While it lives no new thread can start: the address space is capped
// near what is mapped now, so no new thread stack fits, and the threads it
// starts itself first use up the stacks kept from ended ones.
class NoNewThreads {
public:
    NoNewThreads() {
        m_held.reserve(MOST);
        ::getrlimit(RLIMIT_AS, &m_before);
        rlimit capped = m_before;
        capped.rlim_cur = mappedBytes() + 512 * 1024;
        if (::setrlimit(RLIMIT_AS, &capped) != 0)
            return;
        while (m_held.size() < MOST && !m_holds) {
            try {
                m_held.emplace_back([this] {
                    std::unique_lock lock(m_mutex);
                    m_released.wait(lock, [this] { return m_release; });
                });
            } catch (...) {
                m_holds = true;
            }
        }
    }
    ~NoNewThreads() {
        {
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        for (std::thread& thread : m_held)
            thread.join();
        ::setrlimit(RLIMIT_AS, &m_before);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

    // Whether a start has failed.
    bool holds() const { return m_holds; }

private:
    static constexpr std::size_t MOST = 200;

    static rlim_t mappedBytes() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmSize:"))
                return std::stoull(line.substr(7)) * 1024;
        }
        return 0;
    }

    rlimit m_before{};
    std::vector<std::thread> m_held;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    bool m_holds = false;
};

// The watch goes with its window while no thread can be started to collect
// the opener: an opener that has ended is collected at once, one that runs
// is left running. 0 when so; else what went wrong.
int aWatchGoesWithoutThreads(bool ended) {
    StandInOpener opener;
    if (!ended)
        opener.hold();
    auto context = std::make_unique<QObject>();
    if (startOpener({standIn(), "https://velmora.example/"}, context.get(), {}))
        return 10;
    while (StandInOpener::uncollected().empty())
        std::this_thread::sleep_for(10ms);
    const long pid = StandInOpener::uncollected().front();
    siginfo_t info{};
    // Waits for its end without collecting it.
    if (ended && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        return 11;
    {
        NoNewThreads none;
        if (!none.holds())
            return 12;
        context.reset();
    }
    if (ended)
        return StandInOpener::uncollected().empty() ? 0 : 13;
    return StandInOpener::running() == std::vector<long>{pid} ? 0 : 14;
}

TEST(DesktopOpenerDeathTest, NoThreadToCollectTheOpenerLeavesTheLauncherRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "ended" : "running");
        EXPECT_EXIT(std::_Exit(aWatchGoesWithoutThreads(ended)), ::testing::ExitedWithCode(0), "");
    }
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
