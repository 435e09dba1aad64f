// Pinning the credential-store backend, opening the live or test store and
// forgetting every saved login, with the process's facility (each test runs
// in its own process, so each starts unpinned).
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/platform/SecretServiceStore.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

using namespace launcher;
using launcher::test::FakeCredentialStore;
using launcher::test::LogRecorder;
using launcher::test::ScopedEnv;
using launcher::test::TempDir;
using Op = FakeCredentialStore::Op;
using Call = FakeCredentialStore::Call;

namespace {

// A loader that counts its calls and gives `store`, or fails with `error`.
struct Loader {
    std::shared_ptr<CredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::string error;
    int calls = 0;

    CredentialBackendLoader function() {
        return [this]() -> Expected<std::shared_ptr<CredentialStore>> {
            ++calls;
            if (!error.empty())
                return Expected<std::shared_ptr<CredentialStore>>::failure(error);
            return store;
        };
    }
};

bool isDefaultBackend(const std::shared_ptr<CredentialStore>& store) {
    return dynamic_cast<platform::SecretServiceStore*>(store.get()) != nullptr;
}

void useTestEnvironment(const TempDir& folder) {
    Globals values;
    values.TEST_ENVIRONMENT = TestEnvironment("qa.velmora.test", {}, {}, folder.str());
    setGlobalsForTesting(std::move(values));
}

class PinnedPlatform : public ::testing::TestWithParam<Platform> {};

}  // namespace

TEST_P(PinnedPlatform, PinsItsBackendOnceAndSaysNothing) {
    LogRecorder log;
    Loader loader;
    selectKeyringBackend(GetParam(), loader.function());
    EXPECT_EQ(loader.calls, 1);
    EXPECT_EQ(credentialStore(), loader.store);

    // Selecting again keeps the backend.
    Loader second;
    selectKeyringBackend(GetParam(), second.function());
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(credentialStore(), loader.store);
    EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(MacAndWindows, PinnedPlatform,
                         ::testing::Values(Platform::Mac, Platform::Windows),
                         [](const ::testing::TestParamInfo<Platform>& info) {
                             return info.param == Platform::Mac ? "Mac" : "Windows";
                         });

TEST(CredentialBackend, OnLinuxNothingIsPinnedAndNothingLogged) {
    LogRecorder log;
    Loader loader;
    selectKeyringBackend(Platform::Linux, loader.function());
    selectKeyringBackend();  // this build's own platform
    EXPECT_EQ(loader.calls, 0);
    EXPECT_TRUE(isDefaultBackend(credentialStore()));
    EXPECT_EQ(credentialStore(), credentialStore());
    EXPECT_EQ(log.text(), "");
}

TEST(CredentialBackend, ABackendThatFailsToLoadCostsOneLineAndTheDefaultStays) {
    LogRecorder log;
    Loader loader;
    loader.error = "the library is missing\ntwo lines";
    selectKeyringBackend(Platform::Windows, loader.function());
    EXPECT_EQ(loader.calls, 1);
    EXPECT_TRUE(isDefaultBackend(credentialStore()));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  ":LauncherCore: Selecting the credential store backend failed; the default "
                  "backend stays in use: the library is missing\\ntwo lines"}));
}

TEST(CredentialBackend, WithoutATestEnvironmentEveryStoreIsTheLiveOne) {
    setGlobalsForTesting(Globals{});
    TempDir dir;
    QSettings settings(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    for (const bool live : {false, true}) {
        const SavedLogins logins = openSavedLogins(settings, live);
        EXPECT_EQ(logins.service(), QStringLiteral("Velmora")) << live;
        EXPECT_TRUE(logins.legacy()) << live;
    }
    EXPECT_EQ(openSavedLogins(settings).service(), QStringLiteral("Velmora"));
}

TEST(CredentialBackend, ATestEnvironmentHasItsOwnServiceWithoutTheOldLogin) {
    TempDir dir;
    useTestEnvironment(dir);
    QSettings settings(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    const SavedLogins test = openSavedLogins(settings);
    EXPECT_EQ(test.service(), QStringLiteral("Velmora (TEST qa.velmora.test)"));
    EXPECT_FALSE(test.legacy());
    const SavedLogins live = openSavedLogins(settings, true);
    EXPECT_EQ(live.service(), QStringLiteral("Velmora"));
    EXPECT_TRUE(live.legacy());
}

TEST(CredentialBackend, ForgettingEverythingClearsTheLiveStoreFirstThenTheTestStore) {
    TempDir home;
    TempDir envFolder;
    ScopedEnv config("XDG_CONFIG_HOME", home.str().c_str());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(home.str()));
    useTestEnvironment(envFolder);
    const std::string testService = "Velmora (TEST qa.velmora.test)";

    auto store = std::make_shared<FakeCredentialStore>();
    setCredentialStoreForTesting(store);
    store->put("Velmora", "amy", "a");
    store->put("Velmora", "bob", "b");
    store->put("LauncherCredentials", "password", "old");
    store->put(testService, "bob", "t");
    launcherSettings(true)->setValue(SavedLogins::SETTINGS_KEY, QStringList{"amy", "bob"});
    launcherSettings()->setValue(SavedLogins::SETTINGS_KEY, QStringList{"bob"});

    LogRecorder log;
    forgetSavedLogins();
    EXPECT_EQ(store->callsOf(Op::Remove),
              (std::vector<Call>{{Op::Remove, "Velmora", "amy"},
                                 {Op::Remove, "Velmora", "bob"},
                                 {Op::Remove, "LauncherCredentials", "username"},
                                 {Op::Remove, "LauncherCredentials", "password"},
                                 {Op::Remove, testService, "bob"}}));
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(openSavedLogins(*launcherSettings(true), true).accounts(), QStringList());
    EXPECT_EQ(openSavedLogins(*launcherSettings()).accounts(), QStringList());
    EXPECT_TRUE(std::filesystem::exists(home / "Velmora/Launcher.conf"));
    EXPECT_TRUE(std::filesystem::exists(envFolder / "test-environment-settings.ini"));
    EXPECT_EQ(log.text(), "");
}
