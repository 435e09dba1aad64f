// Broken new launchers installed through the core, in the update window and
// as the launcher closes: the real install (Windows logic, scripts in place
// of the installer and the launchers) rolls each back, and the core puts
// the version on the skip list every time; in the update window the main
// window comes back. No run ends in an abort.
#include "launcher/update/UpdateInstallThread.h"
#include "tests/app/UpdateControlTest.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/update/InstallFixtures.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

// Each test makes a launcher core, whose window starts the web engine: it
// starts once per process.
const launcher::test::EachTestApart eachTestApart(
    "each makes a launcher core, whose web engine starts once per process");

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

const Behaviour BROKEN[] = {Behaviour::Crashes,    Behaviour::Hangs,        Behaviour::ExitsQuietly,
                            Behaviour::WrongNonce, Behaviour::WrongVersion, Behaviour::WritesLate};

class BrokenThroughTheCore : public UpdateControlTest,
                             public ::testing::WithParamInterface<std::tuple<Behaviour, bool>> {
protected:
    BrokenThroughTheCore() {
        // The update lock's file is fixed at its first use.
        processLockFile();
        setup.env.healthTimeout = 1500ms;
    }

    // The real install thread over the setup's fake launchers.
    void installForReal() {
        UpdaterEnvironment env = setup.env;
        service.installFactory = [env](const QString& path, const QString& kind,
                                       const QString& version, qint64 size, const QString& sha256,
                                       bool quiet) {
            return std::make_unique<UpdateInstallThread>(path, kind, version, size, sha256, quiet,
                                                         env);
        };
    }

    QVariantMap requiredOnDisk(const char* action) const {
        QVariantMap result =
            updateRecord(action, "1.7.22", QString::fromStdString(setup.installer.string()));
        QVariantMap entry = result["entry"].toMap();
        entry["size"] = setup.installerSize();
        entry["sha256"] = setup.installerSha256();
        result["entry"] = entry;
        return result;
    }

    WindowsSetup setup;
};

TEST_P(BrokenThroughTheCore, GoesOnTheSkipList) {
    const auto [behaviour, onExit] = GetParam();
    setup.setNewLauncher(behaviour);
    setup.env.clock = healthClock(behaviour, setup.installDir / updater::HEALTH_FILE);
    installForReal();
    service.checks.push_back(immediately(requiredOnDisk(onExit ? "optional" : "required")));
    const LogRecorder log;
    LauncherCore& core = makeCore();
    core.initialize();

    if (onExit) {
        ASSERT_TRUE(waitUntil([&] { return core.readyUpdate().has_value(); }));
        QTimer::singleShot(0, &core, [&] { mainFrame()->shutdown(); });
        EXPECT_EQ(LauncherCore::exec(), 0);
        EXPECT_EQ(
            log.linesStartingWith(":LauncherCore: Launcher 1.7.22 install on close: rolled_back")
                .size(),
            1u);
    } else {
        ASSERT_TRUE(waitUntil([&] { return core.launcherUpdateBlocked(); }, 30s));
        EXPECT_TRUE(mainFrame()->isVisible());
        EXPECT_FALSE(core.updateInProgress());
        EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher update to 1.7.22 rolled_back: "
                                        "launcher 1.7.22 did not start properly")
                      .size(),
                  1u);
    }
    EXPECT_EQ(skippedVersions(core.settings()), QStringList{"1.7.22"});
    EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
    EXPECT_TRUE(lockIsFree());
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenThroughTheCore,
                         ::testing::Combine(::testing::ValuesIn(BROKEN), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(behaviourName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "OnExit" : "InTheUpdateWindow");
                         });

}  // namespace
}  // namespace launcher::test
