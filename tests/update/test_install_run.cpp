// The install's shared machinery: progress, child steps with an eased
// progress bar (on a fake clock), tree sizes, the nonce and the child's
// environment, and the health wait against real child processes.
#include "launcher/update/InstallRun.h"
#include "launcher/update/UpdateInstallThread.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/InstallFixtures.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <map>
#include <regex>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::TempDir;

// Defaults for every test here: version 1.7.22, a fixed 32-hex-digit nonce, the health file in
// dir, a 5 s health time-out and 20 ms between looks at the file.
InstallSettings settingsIn(const TempDir& dir, std::shared_ptr<MonotonicClock> clock = nullptr) {
    InstallSettings settings;
    settings.version = "1.7.22";
    settings.nonce = "4f1c0a9e2b7d4c3e8f6a5b4c3d2e1f00";
    settings.healthFile = (dir / HEALTH_FILE).string();
    settings.healthTimeout = 5s;
    settings.healthPause = 20ms;
    // Without a clock of the test's, every wait ends by what it waits for.
    settings.clock = clock ? std::move(clock) : std::make_shared<test::HeldClock>();
    return settings;
}

// Every progress report, with the fake time at which it came.
struct ProgressLog {
    // Pairs of (fake seconds, percent), in the order they were reported.
    std::vector<std::pair<double, int>> reports;

    void attach(InstallRun& run, FakeClock& clock) {
        run.onProgress = [this, &clock](int percent) {
            reports.emplace_back(clock.elapsed(), percent);
        };
    }
    // The progress shown at time `t`.
    int at(double t) const {
        int shown = 0;
        for (const auto& [time, percent] : reports) {
            if (time <= t + 1e-9)
                shown = percent;
        }
        return shown;
    }
    std::vector<int> values() const {
        std::vector<int> result;
        for (const auto& report : reports)
            result.push_back(report.second);
        return result;
    }
};

// set_progress rounds down, caps at 100 and reports only a whole percent above the last one. For
// {5, 5.99, 6, 80, 79.9, 100, 101}: 5.99 rounds down to 5 (not higher), 79.9 is lower, and 101
// caps to 100 (equal), which leaves 5, 6, 80, 100.
TEST(InstallRun, SetProgressOnlyRisesInWholePercent) {
    struct Case {
        std::vector<double> calls;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {{120}, {100}},
        {{42.9}, {42}},
        {{42.9, 42.1, 42, 41}, {42}},  // equal or lower: nothing
        {{5, 5.99, 6, 80, 79.9, 100, 101}, {5, 6, 80, 100}},
        {{-3, 0, 0.5}, {}},  // never below the start
        {{NAN, 7}, {7}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // A new run for each case, so every case starts at progress 0.
        InstallRun run(settingsIn(dir));
        std::vector<int> reported;
        run.onProgress = [&](int percent) { reported.push_back(percent); };
        for (const double value : c.calls)
            run.set_progress(value);
        EXPECT_EQ(reported, c.reported) << testing::PrintToString(c.calls);
    }
}

// A step from 5 to 80 with a time constant of 10 s, its child running on:
// the bar at given times on the fake clock, for each kind of measure.
TEST(InstallRun, RunStepCurvesOnAFakeClock) {
    struct Case {
        const char* name;
        std::function<double()> measure;
        std::map<double, int> expected;  // time -> progress shown
        int never;                       // the bar never reaches this while running
    };
    // Time only follows 5 + 75·(1 − e^(−t/10)): at t = 10 that is 52.4, shown as 52, and the bar
    // stays below 80. A measure sets the share of the span, capped at 1 and kept under the end, so
    // 0.5 gives 5 + 37.5 = 42. A measure stuck at 0 still rises with time, but only to a quarter
    // of the span: 5 + 75·0.25 = 23.75, so the bar never shows 24.
    const Case cases[] = {
        {"time only", {}, {{1, 12}, {5, 34}, {10, 52}, {43, 78}, {43.4, 79}, {50, 79}}, 80},
        {"a measure that stays 0", [] { return 0.0; }, {{1, 6}, {10, 16}, {50, 23}}, 24},
        {"a measure above 1", [] { return 5.0; }, {{0.2, 79}, {50, 79}}, 80},
        {"a measure at one half", [] { return 0.5; }, {{0.2, 42}, {50, 42}}, 43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto clock = std::make_shared<FakeClock>();
        InstallRun run(settingsIn(dir, clock));
        ProgressLog progress;
        progress.attach(run, *clock);
        run.set_progress(5);

        // Arguments: command, start and end percent, time constant in seconds, measure, and
        // time-out in seconds.
        const auto code = run.run_step({"/bin/sleep", "1000"}, 5, 80, 10, c.measure, 60);

        EXPECT_EQ(code, -1);  // stopped after its time-out
        for (const auto& [time, percent] : c.expected)
            EXPECT_EQ(progress.at(time), percent) << "at " << time << " s";
        for (const int value : progress.values())
            EXPECT_LT(value, c.never);
        // The fake clock ran past the 60 s time-out, but stopped within half a second of it.
        EXPECT_GT(clock->elapsed(), 60);
        EXPECT_LT(clock->elapsed(), 60.5);
    }
}

TEST(InstallRun, RunStepEndsAtItsEndWhenTheChildEnds) {
    TempDir dir;
    InstallRun run(settingsIn(dir));
    std::vector<int> reported;
    run.onProgress = [&](int percent) { reported.push_back(percent); };
    run.set_progress(5);
    const auto quick = test::writeScript(dir / "quick", "exit 3");
    // Straight from where it stood to the end, whatever the exit code.
    EXPECT_EQ(run.run_step({quick.string()}, 5, 80, 10), 3);
    EXPECT_EQ(reported, (std::vector<int>{5, 80}));
}

TEST(InstallRun, RunStepKillsAChildPastItsTimeOut) {
    TempDir dir;
    const auto pidFile = dir / "pid";
    // The time-out runs from when the child has told its process id.
    InstallRun run(settingsIn(dir, std::make_shared<test::HeldClock>(
                                       [&] { return test::readLines(pidFile).size() == 1; })));
    const auto slow = test::writeScript(
        dir / "slow", "echo $$ > " + test::shellQuote(pidFile.string()) + "\nexec sleep 1000");
    EXPECT_EQ(run.run_step({slow.string()}, 0, 50, 1, {}, 0.5), -1);
    EXPECT_LT(run.progress(), 50);
    const auto lines = test::readLines(pidFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(test::processGone(std::stol(lines[0])));
}

TEST(InstallRun, RunStepRaisesWhenTheChildCannotStart) {
    TempDir dir;
    InstallRun run(settingsIn(dir));
    try {
        // A program that cannot start throws an InstallError whose message names it, and progress
        // stays at 0.
        run.run_step({(dir / "missing").string()}, 0, 10, 1);
        FAIL() << "no error";
    } catch (const InstallError& error) {
        EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
    }
    EXPECT_EQ(run.progress(), 0);
}

TEST(InstallRun, TreeSizeNeverFollowsLinks) {
    TempDir dir;
    const fs::path root = dir / "tree";
    dir.write("tree/a", std::string(100, 'a'));
    dir.write("tree/sub/b", std::string(20, 'b'));
    dir.write("tree/sub/deeper/c", std::string(3, 'c'));
    dir.write("outside/big", std::string(5000, 'x'));
    fs::create_symlink(dir / "outside", root / "link-to-folder");        // counts nothing
    fs::create_symlink(dir / "outside" / "big", root / "link-to-file");  // its own size
    fs::create_symlink(dir / "nowhere", root / "dangling");              // its own size
    fs::create_directories(root / "empty");
    const auto linkSize = [](const fs::path& link) {
        return static_cast<std::uint64_t>(fs::read_symlink(link).string().size());
    };
    // Regular files count 100 + 20 + 3 = 123 bytes. Links are not followed: a link counts as its
    // own size, the length of its target path. A missing root, a root that is a link to a folder,
    // and an empty folder each give 0.
    EXPECT_EQ(InstallRun::tree_size(root.string()),
              123 + linkSize(root / "link-to-file") + linkSize(root / "dangling"));
    EXPECT_EQ(InstallRun::tree_size((dir / "missing").string()), 0u);
    EXPECT_EQ(InstallRun::tree_size((root / "link-to-folder").string()), 0u);
    EXPECT_EQ(InstallRun::tree_size((root / "empty").string()), 0u);
}

TEST(InstallThread, NonceChildEnvironmentAndArguments) {
    TempDir dir;
    UpdaterEnvironment env = test::installEnvironment(dir);
    env.platform = Platform::Windows;
    env.programPath = (dir / "launcher.exe").string();
    // Started by an earlier install: its nonce must not reach the next child.
    env.environment = [] {
        return std::vector<std::string>{"PATH=/bin", "MORVA_LAUNCHER_HEALTH_NONCE=earlier",
                                        "morva_launcher_health_nonce=lower", "HOME=/home/p"};
    };
    // The flag passed after the empty text decides the child's arguments: false gives none, true
    // gives --health-check.
    const UpdateInstallThread first("/x/setup_1.7.22.exe", "nsis", "1.7.22", 1, "", false, env);
    const UpdateInstallThread second("/x/setup_1.7.22.exe", "nsis", "1.7.22", 1, "", true, env);

    // 32 lowercase hex digits, different for each thread.
    const std::regex uuidHex("[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(first.nonce(), uuidHex)) << first.nonce();
    EXPECT_TRUE(std::regex_match(second.nonce(), uuidHex)) << second.nonce();
    EXPECT_NE(first.nonce(), second.nonce());
    // The nonce's version nibble: a random (version 4) UUID.
    EXPECT_EQ(first.nonce()[12], '4');
    // Windows names ignore case: both inherited spellings go.
    EXPECT_EQ(first.child_env(),
              (std::vector<std::string>{"PATH=/bin", "HOME=/home/p",
                                        "MORVA_LAUNCHER_HEALTH_NONCE=" + first.nonce()}));

    EXPECT_EQ(first.child_args(), std::vector<std::string>{});
    EXPECT_EQ(second.child_args(), std::vector<std::string>{"--health-check"});
    EXPECT_EQ(first.progress(), 0);

    // Elsewhere names are compared exactly.
    env.platform = Platform::Mac;
    const UpdateInstallThread mac("/x/Velmora.dmg", "dmg", "1.7.22", 1, "", false, env);
    EXPECT_EQ(mac.child_env(), (std::vector<std::string>{
                                   "PATH=/bin", "morva_launcher_health_nonce=lower", "HOME=/home/p",
                                   "MORVA_LAUNCHER_HEALTH_NONCE=" + mac.nonce()}));
}

// health_record_matches accepts only a whole text that is one JSON object whose top-level version
// and nonce equal the given texts exactly. Nested members are ignored, and for a repeated key the
// last one counts. Trailing text, invalid UTF-8, wrong types, other top-level values and
// unfinished nesting are all rejected.
TEST(HealthRecord, WhatCountsAsTheRecord) {
    const std::string v = "1.7.22";
    const std::string n = "4f1c0a9e2b7d4c3e8f6a5b4c3d2e1f00";
    // 100000 opening brackets with no close, which must give false like any other text that cannot
    // be parsed.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "[";
    const std::tuple<const char*, std::string, bool> cases[] = {
        {"the record", test::healthJson(v, n), true},
        {"blanks and a line end", "\n { \"nonce\" : \"" + n + "\", \"version\":\"" + v + "\" }\n",
         true},
        {"more members, nested ones too",
         R"({"x": [{"version": "0"}], "version": "1.7.22", "y": {"nonce": "z"}, "nonce": ")" + n +
             "\"}",
         true},
        {"another version", test::healthJson("1.7.21", n), false},
        {"another nonce", test::healthJson(v, "0123456789abcdef0123456789abcdef"), false},
        {"the nonce in upper case", test::healthJson(v, "4F1C0A9E2B7D4C3E8F6A5B4C3D2E1F00"), false},
        {"an empty nonce", test::healthJson(v, ""), false},
        {"no nonce", R"({"version": "1.7.22", "time": 1.5})", false},
        {"a number for the version", R"({"version": 1.7, "nonce": ")" + n + "\"}", false},
        {"a later member wins", test::healthJson(v, n).replace(0, 1, R"({"nonce": 5, )"), true},
        {"a later member wins over the right one",
         test::healthJson(v, n).insert(test::healthJson(v, n).size() - 1, R"(, "nonce": null)"),
         false},
        {"not JSON", "version 1.7.22 nonce " + n, false},
        {"cut short", test::healthJson(v, n).substr(0, 40), false},
        {"something after it", test::healthJson(v, n) + " x", false},
        {"an array", "[\"" + v + "\", \"" + n + "\"]", false},
        {"a text", "\"" + v + "\"", false},
        {"empty", "", false},
        {"not UTF-8", test::healthJson(v, n).replace(2, 0, "\xff"), false},
        {"nested without end", deep, false},
    };
    for (const auto& [name, bytes, matches] : cases)
        EXPECT_EQ(health_record_matches(bytes, v, n), matches) << name;
}

// The health wait against real children; the data folder is `dir`.
class HealthWait : public ::testing::Test {
protected:
    // Ends every recorded fake-launcher run, so none outlives the test.
    void TearDown() override { test::endRuns(runs); }

    // A child running `body`, recorded in `runs` by the fake launcher's
    // preamble when `body` is a fake launcher.
    platform::ChildProcess start(const std::string& body) {
        const auto program =
            test::writeScript(dir / ("child" + std::to_string(++m_children)), body);
        platform::ChildProcess child;
        platform::SpawnOptions options;
        options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                       std::string(HEALTH_NONCE_ENV) + "=" + nonce};
        // A new session, so stop() can end the child together with everything it started.
        options.newSession = true;
        EXPECT_FALSE(child.start({program.string(), "--health-check"}, options));
        return child;
    }
    std::string launcher(test::Behaviour behaviour, const std::string& version = "1.7.22") {
        return test::fakeLauncher(version, behaviour, dir.path(), runs);
    }

    TempDir dir;
    // Created in the member initializer, after dir (declared first), so the folder exists before
    // any fake launcher records into it.
    fs::path runs = [this] {
        fs::create_directories(dir / "runs");
        return dir / "runs";
    }();
    std::string nonce = "4f1c0a9e2b7d4c3e8f6a5b4c3d2e1f00";
    test::LogRecorder log;
    std::vector<std::string> statuses;

    // Uses the fixture's nonce and collects every status text the run shows.
    InstallRun makeRun(std::shared_ptr<MonotonicClock> clock = nullptr) {
        InstallSettings settings = settingsIn(dir, std::move(clock));
        settings.nonce = nonce;
        InstallRun run(std::move(settings));
        run.onStatus = [this](const std::string& text) { statuses.push_back(text); };
        return run;
    }

private:
    int m_children = 0;
};

TEST_F(HealthWait, TheRightRecordEndsTheWait) {
    // An earlier run's mark of this version does not count.
    test::writeFile(dir / HEALTH_FILE, test::healthJson("1.7.22", ""));
    InstallRun run = makeRun();
    auto child = start(launcher(test::Behaviour::Healthy));
    EXPECT_TRUE(run.wait_healthy(child));
    // A healthy record raises progress to 100 and shows one status.
    EXPECT_EQ(run.progress(), 100);
    EXPECT_EQ(statuses, std::vector<std::string>{"Starting launcher 1.7.22..."});
    EXPECT_EQ(log.text(), "");
}

TEST_F(HealthWait, ExitsAndTimeOuts) {
    struct Case {
        const char* name;
        test::Behaviour behaviour;
        std::string preset;  // the health file before the wait
        std::string line;
    };
    // The first case's preset holds another nonce, so a stale record does not count. -11 is a
    // crash by SIGSEGV, reported as a negative exit code.
    const Case cases[] = {
        {"exit 0 without writing", test::Behaviour::ExitsQuietly,
         test::healthJson("1.7.22", "0123456789abcdef0123456789abcdef"),
         ":LauncherUpdater: New launcher exited with 0 before reporting healthy\n"},
        {"a crash", test::Behaviour::Crashes, "",
         ":LauncherUpdater: New launcher exited with -11 before reporting healthy\n"},
        {"another version", test::Behaviour::WrongVersion, "",
         ":LauncherUpdater: New launcher did not report healthy in time\n"},
        {"another nonce", test::Behaviour::WrongNonce, "",
         ":LauncherUpdater: New launcher did not report healthy in time\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Each case starts with no health file, or with its preset.
        fs::remove(dir / HEALTH_FILE);
        if (!c.preset.empty())
            test::writeFile(dir / HEALTH_FILE, c.preset);
        InstallSettings settings =
            settingsIn(dir, test::healthClock(c.behaviour, dir / HEALTH_FILE));
        settings.nonce = nonce;
        settings.healthTimeout = 1s;
        InstallRun run(settings);
        auto child = start(launcher(c.behaviour));
        EXPECT_FALSE(run.wait_healthy(child));
        EXPECT_EQ(log.text(), c.line);
        EXPECT_LT(run.progress(), 100);
        // Each child is stopped before the next case starts one.
        InstallRun::stop(child);
    }
}

TEST_F(HealthWait, AHugeOrUnreadableHealthFileIsNoRecord) {
    const std::string record = test::healthJson("1.7.22", nonce);
    for (const std::string& content :
         {record + std::string(MAX_HEALTH_FILE_BYTES, ' '), std::string("[") + record + "]"}) {
        log.clear();
        test::writeFile(dir / HEALTH_FILE, content);
        InstallSettings settings = settingsIn(dir, systemMonotonicClock());
        settings.nonce = nonce;
        settings.healthTimeout = 300ms;
        InstallRun run(settings);
        auto child = start("exec sleep 1000");
        EXPECT_FALSE(run.wait_healthy(child));
        InstallRun::stop(child);
    }
    // A folder in the file's place.
    log.clear();
    fs::remove(dir / HEALTH_FILE);
    // A folder cannot be read as a file; the wait then ends on the child's exit code 4, which is
    // the only line logged.
    fs::create_directories(dir / HEALTH_FILE);
    InstallRun run = makeRun();
    auto child = start("exit 4");
    EXPECT_FALSE(run.wait_healthy(child));
    EXPECT_EQ(log.text(),
              ":LauncherUpdater: New launcher exited with 4 before reporting healthy\n");
}

// A health-check child writes its record and ends at once: judged healthy
// however its end falls between the wait's looks.
TEST_F(HealthWait, AChildThatWritesAndEndsAtOnce) {
    InstallRun run = makeRun();
    auto child = start(launcher(test::Behaviour::Healthy));
    EXPECT_TRUE(run.wait_healthy(child));
    // The record comes after the pass has read the file and before it sees
    // the child's end: the file is read once more.
    fs::remove(dir / HEALTH_FILE);
    InstallRun again = makeRun();
    auto sleeper = start("exec sleep 1000");
    bool written = false;
    // At the first "health read" point the record is written and the sleeper is killed and waited
    // for, so the child's end falls after the read. The wait must read the file once more and
    // judge the child healthy, with nothing logged.
    again.onTrace = [&](std::string_view point) {
        if (point != "health read" || written)
            return;
        written = true;
        test::writeFile(dir / HEALTH_FILE, test::healthJson("1.7.22", nonce));
        ::kill(static_cast<pid_t>(sleeper.pid()), SIGTERM);
        ASSERT_TRUE(test::waitUntilGone(sleeper.pid()));
    };
    EXPECT_TRUE(again.wait_healthy(sleeper));
    EXPECT_TRUE(written);
    EXPECT_EQ(log.text(), "");
}

// During a wait of 20 s the bar rises from 80 towards 99 with a time
// constant of 4 s, stays at 98 from about 11.8 s on and never shows 99.
TEST_F(HealthWait, ProgressDuringAWaitOn20SecondsOfAFakeClock) {
    auto clock = std::make_shared<FakeClock>();
    InstallSettings settings = settingsIn(dir, clock);
    settings.nonce = nonce;
    settings.healthTimeout = 20s;
    // The file is looked at every 0.5 s of fake time, 40 times over the 20 s.
    settings.healthPause = 500ms;
    InstallRun run(settings);
    ProgressLog progress;
    progress.attach(run, *clock);
    auto child = start("exec sleep 1000");

    EXPECT_FALSE(run.wait_healthy(child));

    // These follow 80 + 19·(1 − e^(−t/4)), rounded down. At t = 2: 19·0.393 = 7.5, shown as 87.
    // The bar shows 98 once 19·e^(−t/4) < 1, that is t > 4·ln 19 ≈ 11.8, so 11.5 still shows 97
    // and 12 shows 98.
    const std::map<double, int> expected = {{0, 80}, {0.5, 82},  {1, 84},  {2, 87},   {4, 92},
                                            {8, 96}, {11.5, 97}, {12, 98}, {19.5, 98}};
    for (const auto& [time, percent] : expected)
        EXPECT_EQ(progress.at(time), percent) << "at " << time << " s";
    EXPECT_EQ(run.progress(), 98);
    // The wait used exactly its 20 s of fake time.
    EXPECT_DOUBLE_EQ(clock->elapsed(), 20);
    EXPECT_EQ(log.text(), ":LauncherUpdater: New launcher did not report healthy in time\n");
    InstallRun::stop(child);
    EXPECT_TRUE(test::processGone(child.pid()));
}

TEST_F(HealthWait, StopKillsTheWholeSessionOfTheChild) {
    const auto pidFile = dir / "grandchild";
    // The shell starts a background sleep, writes its pid and waits, so the grandchild is in the
    // child's session but is not the child itself.
    auto child = start("sleep 1000 & echo $! > " + test::shellQuote(pidFile.string()) + "\nwait");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s until the shell has written the grandchild's pid.
    while (test::readLines(pidFile).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(test::readLines(pidFile).empty());
    const long grandchild = std::stol(test::readLines(pidFile).front());
    InstallRun::stop(child);
    EXPECT_TRUE(test::processGone(child.pid()));
    EXPECT_TRUE(test::waitUntilGone(grandchild));
    // A child that has ended is left alone.
    InstallRun::stop(child);
}

}  // namespace
}  // namespace launcher::updater
