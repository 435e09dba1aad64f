#pragma once

// The fixture of the core's update-control tests: the core with its real
// window (offscreen) over a scripted update service, its settings, data
// folder and working folder in a temporary folder of the test's own.

#include "launcher/app/LauncherCore.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateSettings.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/app/FakeUpdateThreads.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace launcher::test {

struct UpdateControlTest : ::testing::Test {
    UpdateControlTest() {
        launcher::registerResources();
        launcher::Globals values = launcher::globals();
        values.TEST_ENVIRONMENT =
            launcher::TestEnvironment("localhost", std::nullopt, std::nullopt, home.str());
        launcher::setGlobalsForTesting(values);
        launcher::UpdaterEnvironment environment = launcher::UpdaterEnvironment::ofProcess();
        environment.programPath = (home / "MORVALauncher").string();
        launcher::setUpdaterEnvironmentForTesting(environment);
    }

    // The core with the scripted service; initialize() is the test's.
    LauncherCore& makeCore(std::optional<launcher::UpdateTimings> timings = std::nullopt) {
        core = std::make_unique<LauncherCore>();
        launcher::UpdateServices services = service.services();
        if (timings)
            services.timings = *timings;
        core->setUpdateServicesForTesting(services);
        return *core;
    }

    launcher::gui::MainFrame* mainFrame() const { return core->gui()->mainFrame(); }
    launcher::gui::SubFrame* subframe() const { return mainFrame()->subframe(); }
    bool playDisabled() const { return subframe()->playButton()->isDisabled(); }
    QString statusLine() const { return subframe()->updatesLabel()->text(); }
    QStringList skipList() const { return launcher::skippedVersions(core->settings()); }

    // What `read` shows right after the core took the result of the check
    // numbered `check` (0 is the first), before the patch run's own reports
    // can change it; none until then. Watch a check before it starts: the
    // connection is made on its thread, after the core's, before it emits.
    template <typename Read>
    auto afterResult(std::size_t check, Read read) {
        auto seen = std::make_shared<std::optional<decltype(read())>>();
        EXPECT_GE(check, service.checkThreads.size())
            << "check " << check << " was made before it was watched";
        QObject* context = core.get();
        EXPECT_NE(context, nullptr) << "the core is made before its checks are watched";
        service.checkWatchers.emplace(check, [seen, read, context](FakeCheckThread& thread) {
            QObject::connect(&thread, &launcher::UpdateCheckThread::checkFinished, context,
                             [seen, read] { *seen = read(); });
        });
        return seen;
    }
    std::shared_ptr<std::optional<bool>> playAfterResult(std::size_t check = 0) {
        return afterResult(check, [this] { return playDisabled(); });
    }
    std::shared_ptr<std::optional<QString>> statusAfterResult(std::size_t check = 0) {
        return afterResult(check, [this] { return statusLine(); });
    }
    static bool enabled(const std::shared_ptr<std::optional<bool>>& seen) {
        return seen->has_value() && !**seen;
    }

    TempDir home;
    SettingsHome config{home / "config"};
    ScopedEnv nonce{launcher::updater::HEALTH_NONCE_ENV, nullptr};
    ScopedWorkingDir work{home.path()};
    FakeUpdateService service;
    std::unique_ptr<LauncherCore> core;
};

// A check that says it checks, waits for `gate`, then reports `result`.
inline FakeCheckThread::Script held(std::shared_ptr<Gate> gate, QVariantMap result) {
    return [gate, result](FakeCheckThread& thread) {
        emit thread.statusUpdate(QStringLiteral("Checking for launcher updates..."));
        gate->pass(thread);
        thread.finish(result);
    };
}

inline FakeCheckThread::Script immediately(QVariantMap result) {
    auto open = std::make_shared<Gate>();
    open->open();
    return held(open, result);
}
}  // namespace launcher::test
