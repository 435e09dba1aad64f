// scripts/demo-install.sh, the local road's install folder, with the real
// launcher program against a real Secret Service: each test runs inside
// tests/support/with-secret-service.sh, with its own D-Bus session, an
// empty gnome-keyring and a private home. secret-tool looks from outside.
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/SystemCredentialStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using launcher::SavedLogins;
using launcher::test::readFile;
using launcher::test::TempDir;
namespace fs = std::filesystem;

const std::string LIVE = "Velmora";
const std::string DEMO = "Velmora (TEST velmora.test)";

struct ScriptRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error, merged
};

ScriptRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ScriptRun result;
    result.output = process.readAll().toStdString();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The usernames of every item of `service`, as secret-tool lists them.
std::vector<std::string> keyringNames(const std::string& service) {
    const ScriptRun search =
        run("secret-tool", {"search", "--all", "service", QString::fromStdString(service)});
    EXPECT_EQ(search.exitCode, 0) << search.output;
    std::vector<std::string> names;
    const std::string prefix = "attribute.username = ";
    for (const QString& line : QString::fromStdString(search.output).split('\n')) {
        const std::string text = line.toStdString();
        if (text.rfind(prefix, 0) == 0)
            names.push_back(text.substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class DemoInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The home of with-secret-service.sh: never the user's own.
        ASSERT_NE(qEnvironmentVariable("XDG_CONFIG_HOME"), QString());
    }

    // An install folder as a run of the local road leaves it: the test
    // environment, the game it patched, logins saved by the launcher.
    void putEarlierRun(const QStringList& names) {
        work.write("install/test-environment.json",
                   R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})");
        work.write("install/test-environment-ca.pem", "not read when forgetting\n");
        work.write("install/morva", "the game\n");
        work.write("install/MORVALauncher", "an older launcher\n");
        QSettings settings(qpath(install / "test-environment-settings.ini"), QSettings::IniFormat);
        SavedLogins logins(settings, store, QString::fromStdString(DEMO), false);
        for (const QString& name : names)
            ASSERT_EQ(logins.save(name, "pw-" + name), SavedLogins::SAVED);
    }

    // A login of the launcher on the live servers (scripts/run-launcher.sh),
    // in the user's configuration: not the demo's.
    void putLiveLogin() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Velmora", "Launcher");
        SavedLogins logins(settings, store);
        ASSERT_EQ(logins.save("amy", "live-amy"), SavedLogins::SAVED);
    }

    QStringList liveAccounts() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Velmora", "Launcher");
        return settings.value("logins/accounts").toStringList();
    }

    ScriptRun demoInstall(const QStringList& options) {
        return run(DEMO_INSTALL, options + QStringList{LAUNCHER_PROGRAM, qpath(install)});
    }

    std::vector<std::string> installFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(install))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir work;
    fs::path install = work / "install";
    std::shared_ptr<launcher::CredentialStore> store =
        launcher::platform::makeSystemCredentialStore();
};

}  // namespace

TEST_F(DemoInstall, FreshForgetsTheLoginsSavedThereBeforeEmptyingIt) {
    putEarlierRun({"player", "tester"});
    putLiveLogin();
    ASSERT_EQ(keyringNames(DEMO), (std::vector<std::string>{"player", "tester"}));

    const ScriptRun fresh = demoInstall({"--fresh"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_NE(fresh.output.find("forgetting the logins saved in"), std::string::npos)
        << fresh.output;

    EXPECT_EQ(keyringNames(DEMO), std::vector<std::string>());
    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(LAUNCHER_PROGRAM));
    // The live servers' login is not this folder's to forget.
    EXPECT_EQ(keyringNames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(liveAccounts(), QStringList{"amy"});
}

TEST_F(DemoInstall, WithoutFreshOnlyTheLauncherIsReplaced) {
    putEarlierRun({"player"});

    const ScriptRun again = demoInstall({});
    ASSERT_EQ(again.exitCode, 0) << again.output;

    EXPECT_EQ(keyringNames(DEMO), std::vector<std::string>{"player"});
    EXPECT_EQ(readFile(install / "morva"), "the game\n");
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(LAUNCHER_PROGRAM));
    EXPECT_TRUE(fs::exists(install / "test-environment-settings.ini"));
}

TEST_F(DemoInstall, FreshWithoutAnInstallFolderStartsEmpty) {
    putLiveLogin();

    const ScriptRun fresh = demoInstall({"--fresh"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;

    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
    EXPECT_EQ(keyringNames(LIVE), std::vector<std::string>{"amy"});
}

TEST_F(DemoInstall, RefusesWhatItCannotUse) {
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"--fresh", LAUNCHER_PROGRAM},
          QStringList{qpath(work / "no-such-program"), qpath(install)}}) {
        const ScriptRun refused = run(DEMO_INSTALL, arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find("usage: scripts/demo-install.sh [--fresh]"),
                  std::string::npos)
            << refused.output;
    }
    EXPECT_FALSE(fs::exists(install));
}
