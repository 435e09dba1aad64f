#pragma once

#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"

namespace launcher::test {

// A launcher core in a test environment of its own: the domain "localhost"
// (so the first patch run's requests end on this machine, refused), the
// settings file and the data folder (where the health mark goes) in a
// temporary folder, and no health nonce.
struct CoreAppFixture {
    CoreAppFixture() {
        registerResources();
        Globals values = globals();
        values.TEST_ENVIRONMENT =
            TestEnvironment("localhost", std::nullopt, std::nullopt, home.str());
        setGlobalsForTesting(values);
        UpdaterEnvironment environment = UpdaterEnvironment::ofProcess();
        environment.programPath = (home / "MORVALauncher").string();
        setUpdaterEnvironmentForTesting(environment);
    }

    TempDir home;
    SettingsHome config{home / "config"};
    ScopedEnv nonce{updater::HEALTH_NONCE_ENV, nullptr};
};

}  // namespace launcher::test
