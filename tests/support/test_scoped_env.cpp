// ScopedEnv keeps its rule at both ends: a variable that it removed is put
// back when it ends only if that adds nothing while other threads run. The
// web engine's preset refuses to run beside another thread at all.
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebEngineEnvironment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace launcher::test {
namespace {

constexpr const char* PROBE = "VELMORA_SCOPED_ENV_PROBE";

std::optional<std::string> probe() {
    const char* value = std::getenv(PROBE);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, PutsBackWhatItChangedUnlessThatAddsAVariableWhileOtherThreadsRun) {
    struct Case {
        const char* what;
        const char* value;  // what the inner one sets; none: it removes
        bool threadRuns;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"removed, alone", nullptr, false, "before"},
        {"removed, beside a thread", nullptr, true, std::nullopt},
        // A value replaced in place adds nothing.
        {"replaced, beside a thread", "inner", true, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv outer(PROBE, "before");
        ASSERT_EQ(probe(), "before");
        std::optional<ScopedEnv> inner;
        inner.emplace(PROBE, c.value);
        std::promise<void> stop;
        std::thread other;
        if (c.threadRuns)
            other = std::thread([stopped = stop.get_future()] { stopped.wait(); });
        if (c.after)
            inner.reset();
        else
            EXPECT_NONFATAL_FAILURE(inner.reset(),
                                    "VELMORA_SCOPED_ENV_PROBE would be added to the process "
                                    "environment while other threads run");
        EXPECT_EQ(probe(), c.after);
        stop.set_value();
        if (other.joinable())
            other.join();
    }
    EXPECT_EQ(probe(), std::nullopt);
}

// The state letter of a thread of this process, as the kernel shows it.
char threadState(pid_t thread) {
    std::string stat;
    std::getline(std::ifstream("/proc/self/task/" + std::to_string(thread) + "/stat"), stat);
    const auto nameEnd = stat.rfind(") ");
    return nameEnd == std::string::npos ? '?' : stat[nameEnd + 2];
}

// A thread that has ended stays listed until its exit is complete; a joined
// one for a moment, an ended main thread until the last other thread ends.
// Neither can touch the environment any more.
TEST(LiveThreadsDeathTest, AThreadThatHasEndedIsNotCounted) {
    EXPECT_EXIT(
        {
            const pid_t mainThread = ::getpid();
            std::thread([mainThread] {
                while (threadState(mainThread) != 'Z')
                    std::this_thread::yield();
                int listed = 0;
                for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                    (void)task;
                    ++listed;
                }
                std::fprintf(stderr, "%d listed, %d live\n", listed, liveThreads());
                std::_Exit(0);
            }).detach();
            // Ends the main thread alone, with no unwinding; the process
            // goes on in the other one.
            ::syscall(SYS_exit, 0);
        },
        ::testing::ExitedWithCode(0), "2 listed, 1 live");
}

TEST(WebEngineEnvironmentDeathTest, PresetEndsTheProgramWhenAnotherThreadRuns) {
    // This program's main made the call with one thread; the child of the
    // death test makes it again beside a second one.
    EXPECT_EXIT(
        {
            std::promise<void> release;
            std::thread other([released = release.get_future()] { released.wait(); });
            presetWebEngineEnvironment();
            release.set_value();
            other.join();
        },
        ::testing::ExitedWithCode(1), "must be set before the test program starts a thread");
}

TEST(SettingsHomeDeathTest, ThePresetEndsTheProgramWhenAnotherThreadRuns) {
    EXPECT_EXIT(
        {
            std::promise<void> release;
            std::thread other([released = release.get_future()] { released.wait(); });
            presetSettingsHomeVariable();
            release.set_value();
            other.join();
        },
        ::testing::ExitedWithCode(1),
        "XDG_CONFIG_HOME must be set before the test program starts "
        "a thread");
}

}  // namespace
}  // namespace launcher::test
