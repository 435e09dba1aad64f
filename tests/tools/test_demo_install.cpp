// scripts/demo-install.sh, the local road's install folder, with the real
// launcher program against a real Secret Service: each test runs inside
// tests/support/with-secret-service.sh, with its own D-Bus session, an
// empty gnome-keyring and a private home. secret-tool looks from outside.
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/SystemCredentialStore.h"
#include "tests/logins/SecretTool.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::SavedLogins;
using launcher::test::ProcessRun;
using launcher::test::readFile;
using launcher::test::runProcess;
using launcher::test::secretToolUsernames;
using launcher::test::TempDir;
namespace fs = std::filesystem;

const std::string LIVE = "Velmora";
const std::string DEMO = "Velmora (TEST velmora.test)";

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

    ProcessRun demoInstall(const QStringList& options) {
        return runProcess(DEMO_INSTALL, options + QStringList{LAUNCHER_PROGRAM, qpath(install)});
    }

    // The launcher's --forget-saved-logins as the script runs it: in the
    // folder, a copy of the launcher. Its standard error once it has ended
    // normally with `exitCode`.
    std::string forgetInInstall(int exitCode, const QProcessEnvironment& environment =
                                                  QProcessEnvironment::systemEnvironment()) {
        putLauncherCopy();
        return runForget(exitCode, environment).err;
    }

    void putLauncherCopy() const {
        fs::copy_file(LAUNCHER_PROGRAM, install / "MORVALauncher",
                      fs::copy_options::overwrite_existing);
    }

    // What the copy in the folder wrote with --forget-saved-logins, once it
    // has ended normally with `exitCode`.
    struct Said {
        std::string out;
        std::string err;
    };
    Said runForget(int exitCode, const QProcessEnvironment& environment =
                                     QProcessEnvironment::systemEnvironment()) const {
        QProcess forget;
        forget.setWorkingDirectory(qpath(install));
        forget.setProcessEnvironment(environment);
        forget.start(qpath(install / "MORVALauncher"), {"--forget-saved-logins"});
        EXPECT_TRUE(forget.waitForFinished(60'000));
        EXPECT_EQ(forget.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(forget.exitCode(), exitCode);
        return {forget.readAllStandardOutput().toStdString(),
                forget.readAllStandardError().toStdString()};
    }

    // --fresh said that the launcher could not forget, and kept the folder.
    void expectFreshStopped(const ProcessRun& fresh) const {
        EXPECT_EQ(fresh.exitCode, 1) << fresh.output;
        EXPECT_NE(fresh.output.find("the launcher could not forget the saved logins; " +
                                    install.string() + " is left as it was"),
                  std::string::npos)
            << fresh.output;
        EXPECT_EQ(readFile(install / "morva"), "the game\n");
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
    ASSERT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));

    const ProcessRun fresh = demoInstall({"--fresh"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_NE(fresh.output.find("forgetting the logins saved in"), std::string::npos)
        << fresh.output;

    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(LAUNCHER_PROGRAM));
    // The live servers' login is not this folder's to forget.
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(liveAccounts(), QStringList{"amy"});
}

TEST_F(DemoInstall, WithoutFreshOnlyTheLauncherIsReplaced) {
    putEarlierRun({"player"});

    const ProcessRun again = demoInstall({});
    ASSERT_EQ(again.exitCode, 0) << again.output;

    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
    EXPECT_EQ(readFile(install / "morva"), "the game\n");
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(LAUNCHER_PROGRAM));
    EXPECT_TRUE(fs::exists(install / "test-environment-settings.ini"));
}

TEST_F(DemoInstall, FreshWithoutAnInstallFolderStartsEmpty) {
    putLiveLogin();

    const ProcessRun fresh = demoInstall({"--fresh"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;

    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
}

// A Secret Service that nothing answers for: the launcher's
// --forget-saved-logins ends with an error and one line on standard error,
// the names stay listed, and --fresh stops before the folder goes.
TEST_F(DemoInstall, APasswordThatCannotBeRemovedStopsFresh) {
    putEarlierRun({"player"});
    TempDir config;
    QProcessEnvironment unreachable = QProcessEnvironment::systemEnvironment();
    unreachable.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qpath(work / "no-bus"));
    unreachable.insert("XDG_CONFIG_HOME", qpath(config.path()));
    const auto listed = [&] {
        QSettings settings(qpath(install / "test-environment-settings.ini"), QSettings::IniFormat);
        return SavedLogins(settings, store).accounts();
    };

    // The option itself.
    EXPECT_EQ(forgetInInstall(1, unreachable),
              "Could not remove the saved password of player from the system's password store; "
              "those logins stay saved.\n");
    EXPECT_EQ(listed(), QStringList{"player"});
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});

    // The script with it: it says so and keeps the folder.
    expectFreshStopped(
        runProcess(DEMO_INSTALL, {"--fresh", LAUNCHER_PROGRAM, qpath(install)}, {}, unreachable));
    EXPECT_EQ(listed(), QStringList{"player"});
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
}

// A settings file that cannot be read (here a folder in its place): the
// launcher cannot tell which logins are saved, so --forget-saved-logins says
// so and ends with an error, and --fresh keeps the folder, whose passwords
// are still in the keyring.
TEST_F(DemoInstall, AListThatCannotBeReadStopsFresh) {
    putEarlierRun({"player"});
    const fs::path settings = install / "test-environment-settings.ini";
    fs::rename(settings, work / "settings-aside.ini");
    fs::create_directory(settings);

    EXPECT_EQ(forgetInInstall(1), "Could not read the list of saved logins in " +
                                      settings.string() +
                                      "; the logins listed there stay saved.\n");
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});

    expectFreshStopped(demoInstall({"--fresh"}));
    EXPECT_TRUE(fs::is_directory(settings));
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
}

namespace {

// A list that Qt read with another error than an access error, as a crash
// or a failing disk can leave it: --forget-saved-logins forgets the logins
// that it read, says that the others may stay saved and ends with an error.
// The file stays as it was, so that a later forget says so again, and
// --fresh keeps the folder.
struct DamagedList {
    const char* name;
    // The file made of the one that the saves wrote.
    std::string (*damage)(const std::string& written);
    std::vector<std::string> staySaved;
};

void PrintTo(const DamagedList& c, std::ostream* out) {
    *out << c.name;
}

class DamagedLists : public DemoInstall, public ::testing::WithParamInterface<DamagedList> {};

}  // namespace

TEST_P(DamagedLists, ForgetWhatWasReadAndStopFresh) {
    putEarlierRun({"player", "tester"});
    const fs::path settings = install / "test-environment-settings.ini";
    ASSERT_EQ(readFile(settings), "[logins]\naccounts=tester, player\n");
    const std::string damaged = GetParam().damage(readFile(settings));
    launcher::test::writeFile(settings, damaged);

    const std::string told = "Could not read the whole list of saved logins in " +
                             settings.string() + "; the logins listed there may stay saved.\n";
    EXPECT_EQ(forgetInInstall(1), told);
    EXPECT_EQ(secretToolUsernames(DEMO), GetParam().staySaved);
    EXPECT_EQ(readFile(settings), damaged);
    EXPECT_EQ(forgetInInstall(1), told);

    expectFreshStopped(demoInstall({"--fresh"}));
    EXPECT_EQ(readFile(settings), damaged);
    EXPECT_EQ(secretToolUsernames(DEMO), GetParam().staySaved);
}

INSTANTIATE_TEST_SUITE_P(
    AsLeftByACrash, DamagedLists,
    ::testing::Values(
        // Qt reads no key where it should: the list's section head is part
        // of the first line, which it cannot parse.
        DamagedList{"FourNulBytesAtTheStart",
                    [](const std::string& written) { return std::string(4, '\0') + written; },
                    {"player", "tester"}},
        // The list itself is read: both passwords go.
        DamagedList{"ALineQtCannotParse",
                    [](const std::string& written) { return written + "no equals sign\n"; },
                    {}},
        // Told only at the file's first read: the list falls under another
        // section.
        DamagedList{"ASectionHeadCutShort",
                    [](const std::string& written) {
                        return "[logi" + std::string(3, '\0') + written.substr(8);
                    },
                    {"player", "tester"}}),
    [](const ::testing::TestParamInfo<DamagedList>& info) { return info.param.name; });

// A list that was read in full but cannot be written after the forget: the
// password is gone and the list still names it, which reaches no password
// the keyring keeps. Said in the log, not as a failure.
TEST_F(DemoInstall, AListThatCannotBeWrittenIsNoUnreadList) {
    putEarlierRun({"player"});
    const fs::path settings = install / "test-environment-settings.ini";
    const std::string written = readFile(settings);
    putLauncherCopy();
    const launcher::test::ReadOnlyFolder readOnly(install);
    ASSERT_EQ(readOnly.error(), "");

    const Said said = runForget(0);
    EXPECT_EQ(said.err, "");
    EXPECT_NE(said.out.find(":SavedLogins: Could not forget the login: the list of saved logins "
                            "could not be written to " +
                            settings.string()),
              std::string::npos)
        << said.out;
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(readFile(settings), written);
}

// Qt's fallback files are no part of the launcher's own file: a folder in
// the place of one makes no read or write of the list fail.
TEST_F(DemoInstall, AFallbackFileInTheWayChangesNothing) {
    putLiveLogin();
    fs::create_directories(install);
    TempDir systemConfig;
    fs::create_directory(systemConfig / "Velmora.conf");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_DIRS", qpath(systemConfig.path()));
    putLauncherCopy();

    const Said said = runForget(0, environment);
    EXPECT_EQ(said.err, "");
    EXPECT_EQ(said.out, "");
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(liveAccounts(), QStringList());
}

TEST_F(DemoInstall, RefusesWhatItCannotUse) {
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"--fresh", LAUNCHER_PROGRAM},
          QStringList{qpath(work / "no-such-program"), qpath(install)}}) {
        const ProcessRun refused = runProcess(DEMO_INSTALL, arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find("usage: scripts/demo-install.sh [--fresh]"),
                  std::string::npos)
            << refused.output;
    }
    EXPECT_FALSE(fs::exists(install));
}
