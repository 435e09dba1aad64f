// Broken new launchers on both platforms' logic: every one is rolled back,
// the previous launcher back byte for byte, no child left running, the
// update lock free. And the health nonce never leaves the new launcher's
// environment and its health record.
#include "launcher/update/LauncherUpdater.h"
#include "tests/update/InstallFixtures.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Behaviour;
using updater::InstallResult;

// The six ways a new launcher can be broken; each one is tested with quiet both on and off.
const Behaviour BROKEN[] = {Behaviour::Crashes,    Behaviour::Hangs,        Behaviour::ExitsQuietly,
                            Behaviour::WrongNonce, Behaviour::WrongVersion, Behaviour::WritesLate};

// The outcome and message expected for every broken launcher.
const InstallResult ROLLED_BACK{"rolled_back", "launcher 1.7.22 did not start properly"};

// The new launcher must have been started exactly once, and every recorded start's process must
// have ended.
void expectNoLauncherRunning(const fs::path& runs) {
    const auto started = test::readRuns(runs);
    EXPECT_EQ(started.size(), 1u);
    for (const auto& run : started)
        EXPECT_TRUE(test::processGone(run.pid)) << "pid " << run.pid;
}

class BrokenLauncher : public ::testing::TestWithParam<std::tuple<Behaviour, bool>> {};

TEST_P(BrokenLauncher, IsRolledBackOnWindows) {
    const auto [behaviour, quiet] = GetParam();
    test::WindowsSetup setup;
    setup.env.healthTimeout = 1500ms;  // the late one writes after 3 s
    setup.setNewLauncher(behaviour);
    // The install's clock is tied to this behaviour and to the health file the new launcher
    // writes.
    setup.env.clock = test::healthClock(behaviour, setup.installDir / updater::HEALTH_FILE);
    // A leftover failed file must be replaced with the broken launcher's bytes.
    test::writeFile(setup.failed(), "an earlier failure");

    const auto installed = test::runInstall(setup.env, setup.installer, "nsis", quiet);

    EXPECT_EQ(installed.result, ROLLED_BACK);
    EXPECT_EQ(test::readFile(setup.launcher), setup.oldBytes);
    EXPECT_EQ(test::readFile(setup.failed()), setup.newBytes);
    // After rollback no backup of the previous launcher remains.
    EXPECT_FALSE(fs::exists(setup.previous()));
    expectNoLauncherRunning(setup.runs);
    EXPECT_TRUE(test::lockIsFree());
    // A rolled-back install never reports 100 percent.
    EXPECT_LT(installed.progress.back(), 100);
}

TEST_P(BrokenLauncher, IsRolledBackOnMac) {
    const auto [behaviour, quiet] = GetParam();
    test::MacSetup setup;
    setup.env.healthTimeout = 1500ms;
    setup.setNewLauncher(behaviour);
    setup.env.clock = test::healthClock(behaviour, setup.dataDir / updater::HEALTH_FILE);
    const std::string oldBundle = test::MacSetup::bundleText(setup.app);

    const auto installed = test::runInstall(setup.env, setup.imageFile, "dmg", quiet);

    EXPECT_EQ(installed.result, ROLLED_BACK);
    EXPECT_EQ(test::MacSetup::bundleText(setup.app), oldBundle);
    EXPECT_FALSE(fs::exists(setup.previous()));
    // On macOS the staged bundle is removed and no mount folder is left.
    EXPECT_FALSE(fs::exists(setup.staged()));
    EXPECT_EQ(setup.mountFolders(), std::vector<std::string>{});
    expectNoLauncherRunning(setup.runs);
    EXPECT_TRUE(test::lockIsFree());
}

// Every behaviour is combined with quiet off and on; each test name is the behaviour name, with
// "Quiet" added when quiet is on.
INSTANTIATE_TEST_SUITE_P(Table, BrokenLauncher,
                         ::testing::Combine(::testing::ValuesIn(BROKEN), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(test::behaviourName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Quiet" : "");
                         });

// The nonce that the new launcher wrote into its health record must appear
// nowhere in what the install logged, showed or put on a command line.
void expectNonceNowhereElse(const test::InstallRecord& installed, const fs::path& healthFile,
                            std::vector<std::string> commandLines, const fs::path& runs) {
    // The nonce is taken from the record the new launcher wrote, so both the healthy and the
    // wrong-version launchers must have written a record with a 32-character nonce.
    const auto record = test::Json::parse(test::readFile(healthFile));
    const std::string nonce = record.at("nonce");
    ASSERT_EQ(nonce.size(), 32u);
    for (const auto& run : test::readRuns(runs))
        commandLines.insert(commandLines.end(), run.args.begin(), run.args.end());
    // The log, the result message, every status, the given command lines and every recorded run's
    // arguments are joined into one text that must not contain the nonce.
    std::string visible = installed.log + installed.result.message;
    for (const auto& text : installed.statuses)
        visible += text;
    for (const auto& text : commandLines)
        visible += text;
    EXPECT_EQ(visible.find(nonce), std::string::npos);
}

TEST(HealthNonce, OnlyInTheChildsEnvironmentAndItsRecord) {
    // Both behaviours write a record with the right nonce, so the nonce is checked whether the
    // install succeeds or rolls back.
    for (const Behaviour behaviour : {Behaviour::Healthy, Behaviour::WrongVersion}) {
        SCOPED_TRACE(test::behaviourName(behaviour));
        {
            test::WindowsSetup setup;
            setup.setNewLauncher(behaviour);
            setup.env.healthTimeout = 1s;
            setup.env.clock = test::healthClock(behaviour, setup.installDir / updater::HEALTH_FILE);
            const auto installed = test::runInstall(setup.env, setup.installer, "nsis");
            expectNonceNowhereElse(installed, setup.installDir / updater::HEALTH_FILE,
                                   setup.installerArgs(), setup.runs);
        }
        {
            test::MacSetup setup;
            setup.setNewLauncher(behaviour);
            setup.env.healthTimeout = 1s;
            setup.env.clock = test::healthClock(behaviour, setup.dataDir / updater::HEALTH_FILE);
            const auto installed = test::runInstall(setup.env, setup.imageFile, "dmg");
            std::vector<std::string> lines;
            // On macOS, the arguments of every tool run count as command lines.
            for (const auto& run : setup.toolRuns())
                lines.insert(lines.end(), run.begin(), run.end());
            expectNonceNowhereElse(installed, setup.dataDir / updater::HEALTH_FILE, lines,
                                   setup.runs);
        }
    }
}

}  // namespace
}  // namespace launcher
