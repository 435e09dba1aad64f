// scripts/demo-install.sh, the local road's install folder, with the real
// launcher program against a real Secret Service: each test runs inside
// tests/support/with-secret-service.sh, with its own D-Bus session, an
// empty gnome-keyring and a private home. secret-tool looks from outside.
#include "launcher/globals/TestEnvironment.h"
#include "launcher/globals/testenv.h"
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/SystemCredentialStore.h"
#include "tests/logins/SecretServiceLock.h"
#include "tests/logins/SecretTool.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"
#include "tests/tools/DemoKeyring.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::SavedLogins;
using launcher::test::ProcessRun;
using launcher::test::qpath;
using launcher::test::readFile;
using launcher::test::runProcess;
using launcher::test::secretToolStore;
using launcher::test::secretToolUsernames;
using launcher::test::TempDir;
namespace fs = std::filesystem;

using namespace launcher::test::demokeyring;
const std::string OTHER = "Velmora2";
// What the launcher's forget says first where the session bus is a socket
// that is not there.
const std::string NO_BUS_LINE =
    "The system's password store could not be asked (cannot reach the Secret Service: Could not "
    "connect: No such file or directory); passwords saved there may stay.\n";
// The demo reset as scripts/run-launcher-local.sh asks for it.
const QStringList FRESH{"--fresh", "--testenv", TESTENV_TOOL};
// What keep_folder advises where the keyring could not be asked or refused.
const std::string IN_DESKTOP = "run this again in your desktop session";
// Said before the demo's passwords go, and after each refused argument.
const std::string FORGETTING =
    "demo-install: forgetting the demo's saved logins (the keyring's passwords of \"" + DEMO +
    "\"); the live servers' stay\n";
const std::string USAGE_LINE =
    "usage: scripts/demo-install.sh [--fresh --testenv PROGRAM] [--] LAUNCHER INSTALL_DIR\n";

class DemoInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The private session of with-secret-service.sh (keyring-session.sh),
        // never the user's own: each test below empties its keyring and
        // removes its launcher settings.
        const fs::path home = qEnvironmentVariable("HOME").toStdString();
        const fs::path root = home.parent_path();
        ASSERT_TRUE(home.filename() == "home" &&
                    root.filename().string().starts_with("velmora-keyring.") &&
                    qEnvironmentVariable("XDG_CONFIG_HOME") == qpath(root / "config"))
            << "run inside tests/support/with-secret-service.sh, not in " << home;
        // Run whole, the program's tests share that session: each starts
        // with the keyring open (with the password that the session was
        // made with) and empty, and no live settings.
        ASSERT_EQ(launcher::test::unlockLoginKeyring(readFile(root / "password")), "");
        ASSERT_EQ(launcher::test::emptySecretService(), "");
        fs::remove_all(liveSettingsFile().parent_path());
    }

    // An install folder as a run of the local road leaves it: the test
    // environment, the game it patched, logins saved by the launcher.
    void putEarlierRun(const QStringList& names) {
        fs::create_directories(install);
        launcher::test::writeFile(
            install / "test-environment.json",
            R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})");
        launcher::test::writeFile(install / "test-environment-ca.pem",
                                  "not read when forgetting\n");
        launcher::test::writeFile(install / "morva", "the game\n");
        launcher::test::writeFile(install / "MORVALauncher", "an older launcher\n");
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

    static fs::path liveSettingsFile() {
        return fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) /
               "Velmora/Launcher.conf";
    }

    ProcessRun demoInstall(
        const QStringList& options,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        return runProcess(DEMO_INSTALL, options + QStringList{LAUNCHER_PROGRAM, qpath(install)}, {},
                          environment);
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

    // --fresh said why it could not forget the demo's logins and what to
    // do, and kept the folder.
    void expectFreshStopped(const ProcessRun& fresh, const std::string& why,
                            const std::string& advice = IN_DESKTOP) const {
        EXPECT_EQ(fresh.exitCode, 1) << fresh.output;
        EXPECT_NE(fresh.output.find(why), std::string::npos) << fresh.output;
        EXPECT_NE(fresh.output.find(install.string() + " is left as it was: " + advice),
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

    // A search path that holds these programs alone, as links to the real
    // ones; bash is always there, for the script's first line.
    fs::path searchPathOf(std::vector<const char*> programs) const {
        const fs::path bin = work / "bin";
        fs::create_directory(bin);
        programs.push_back("bash");
        for (const char* name : programs) {
            const QString found = QStandardPaths::findExecutable(name);
            if (found.isEmpty())
                ADD_FAILURE() << name << " is not on the search path";
            else
                fs::create_symlink(found.toStdString(), bin / name);
        }
        return bin;
    }

    TempDir work;
    fs::path install = work / "install";
    std::shared_ptr<launcher::CredentialStore> store =
        launcher::platform::makeSystemCredentialStore();
};

}  // namespace

// A demo reset forgets the demo's logins, every password of its service
// whatever its list names, and leaves the live servers' logins (list and
// password) and another program's entry as they were.
TEST_F(DemoInstall, FreshForgetsTheDemosLoginsAndKeepsTheLiveOnes) {
    putEarlierRun({"player", "tester"});
    secretToolStore(DEMO, "unlisted", "no list names it");
    putLiveLogin();
    secretToolStore(OTHER, "player", "another program's");
    const std::string liveList = readFile(liveSettingsFile());
    ASSERT_EQ(secretToolUsernames(DEMO),
              (std::vector<std::string>{"player", "tester", "unlisted"}));

    const ProcessRun fresh = demoInstall(FRESH);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_NE(
        fresh.output.find("forgetting the demo's saved logins (the keyring's passwords of \"" +
                          DEMO + "\"); the live servers' stay"),
        std::string::npos)
        << fresh.output;

    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(LAUNCHER_PROGRAM));
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(readFile(liveSettingsFile()), liveList);
    EXPECT_EQ(secretToolUsernames(OTHER), std::vector<std::string>{"player"});
}

// Entries under the launcher's service that another tool wrote with names
// the launcher never saves: the keyring lists them, and the forget removes
// them as it names them.
TEST_F(DemoInstall, TheForgetRemovesNamesTheLauncherNeverWrites) {
    putLiveLogin();
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Velmora", "Launcher");
        SavedLogins logins(settings, store);
        ASSERT_EQ(logins.save("bob", "live-bob"), SavedLogins::SAVED);
    }
    const std::string longName(launcher::CredentialStore::MAX_NAME_BYTES + 100, 'x');
    secretToolStore(LIVE, "", "a blank name");
    secretToolStore(LIVE, longName, "a long name");
    ASSERT_EQ(secretToolUsernames(LIVE), (std::vector<std::string>{"", "amy", "bob", longName}));
    fs::create_directories(install);

    putLauncherCopy();
    const Said said = runForget(0);
    EXPECT_EQ(said.err, "");
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(liveAccounts(), QStringList());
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

    const ProcessRun fresh = demoInstall(FRESH);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;

    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
}

// A Secret Service that nothing answers for (no session bus, as over ssh):
// the launcher's --forget-saved-logins ends with an error and says that the
// store could not be asked and which listed names stay, the names stay
// listed, and --fresh stops before the folder goes.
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
              NO_BUS_LINE +
                  "Could not remove the saved password of player from the system's password "
                  "store; those logins stay saved.\n");
    EXPECT_EQ(listed(), QStringList{"player"});
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});

    // The script: the keyring cannot be asked, so it keeps the folder.
    expectFreshStopped(demoInstall(FRESH, unreachable),
                       "cannot ask the keyring for the demo's saved passwords");
    EXPECT_EQ(listed(), QStringList{"player"});
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
}

namespace {

// A list of saved logins in any state, made of the one that the saves
// wrote: whatever it holds, the keyring tells which logins are saved.
struct ListForm {
    const char* name;
    // Puts the list in place of the written one (a new file, or no file).
    void (*put)(const fs::path& settings, const std::string& written);
    // Damaged: left as it was, never written with fewer lines.
    bool damaged;
    // What a forget that cannot ask the keyring says of it, if anything
    // ("%s" stands for the settings file), with the names it could still
    // try to remove.
    const char* unaskedLine;
    std::vector<std::string> unaskedNamesRead;
};

void PrintTo(const ListForm& c, std::ostream* out) {
    *out << c.name;
}

void replaceWith(const fs::path& settings, const std::string& content) {
    launcher::test::writeFile(settings, content);
}

const char* const UNREAD =
    "Could not read the list of saved logins in %s; the logins listed there stay saved.";
const char* const READ_IN_PART =
    "Could not read the whole list of saved logins in %s; the logins listed there may stay saved.";

const ListForm LIST_FORMS[] = {
    {"NoFile",
     [](const fs::path& settings, const std::string&) { fs::remove(settings); },
     false,
     nullptr,
     {}},
    {"Empty",
     [](const fs::path& settings, const std::string&) { replaceWith(settings, ""); },
     false,
     nullptr,
     {}},
    {"OnlyTheSectionHead",
     [](const fs::path& settings, const std::string&) { replaceWith(settings, "[logins]\n"); },
     false,
     nullptr,
     {}},
    {"CutInsideTheValue",
     [](const fs::path& settings, const std::string&) {
         replaceWith(settings, "[logins]\naccounts=tester, pla");
     },
     false,
     nullptr,
     {"tester", "pla"}},
    {"NulInTheKeyName",
     [](const fs::path& settings, const std::string&) {
         replaceWith(settings, std::string("[logins]\nacc") + '\0' + "ounts=tester, player\n");
     },
     false,
     nullptr,
     {}},
    {"ByteOrderMark",
     [](const fs::path& settings, const std::string& written) {
         replaceWith(settings, "\xEF\xBB\xBF" + written);
     },
     true,
     READ_IN_PART,
     {"tester", "player"}},
    // As a crash or a failing disk can leave it.
    {"FourNulBytesAtTheStart",
     [](const fs::path& settings, const std::string& written) {
         replaceWith(settings, std::string(4, '\0') + written);
     },
     true,
     READ_IN_PART,
     {}},
    {"ALineQtCannotParse",
     [](const fs::path& settings, const std::string& written) {
         replaceWith(settings, written + "no equals sign\n");
     },
     true,
     READ_IN_PART,
     {"tester", "player"}},
    {"ASectionHeadCutShort",
     [](const fs::path& settings, const std::string& written) {
         replaceWith(settings, "[logi" + std::string(3, '\0') + written.substr(8));
     },
     true,
     READ_IN_PART,
     {}},
    {"AFolder",
     [](const fs::path& settings, const std::string&) {
         fs::remove(settings);
         fs::create_directory(settings);
     },
     true,
     UNREAD,
     {}},
    // Never opened: a read would wait for a writer for ever.
    {"AFifo",
     [](const fs::path& settings, const std::string&) {
         fs::remove(settings);
         ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
     },
     true,
     UNREAD,
     {}},
};

std::string told(const char* line, const fs::path& settings) {
    std::string text = line;
    text.replace(text.find("%s"), 2, settings.string());
    return text + "\n";
}

// What a name holds, to tell that it was left as it was: a file's bytes
// (the built launcher by name: a program is not printed), where a link
// leads, else the type.
std::string placeOf(const fs::path& name) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(name, error);
    if (status.type() == fs::file_type::regular) {
        const std::string bytes = readFile(name);
        return bytes == readFile(LAUNCHER_PROGRAM) ? "the built launcher" : bytes;
    }
    if (status.type() == fs::file_type::symlink)
        return "a link to " + fs::read_symlink(name).string();
    return "type " + std::to_string(static_cast<int>(status.type()));
}

class ListForms : public DemoInstall, public ::testing::WithParamInterface<ListForm> {
protected:
    const fs::path settings = install / "test-environment-settings.ini";
};

}  // namespace

// With the keyring answering, every form ends with both passwords gone and
// nothing said, a damaged list is left as it was, and --fresh goes on.
TEST_P(ListForms, TheKeyringTellsWhatToForget) {
    putEarlierRun({"player", "tester"});
    secretToolStore(OTHER, "player", "another program's");
    ASSERT_EQ(readFile(settings), "[logins]\naccounts=tester, player\n");
    GetParam().put(settings, readFile(settings));
    const std::string before = placeOf(settings);

    putLauncherCopy();
    const Said said = runForget(0);
    EXPECT_EQ(said.err, "");
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(OTHER), std::vector<std::string>{"player"});
    if (GetParam().damaged) {
        EXPECT_EQ(placeOf(settings), before);
    }

    // Forgotten already: again nothing to say.
    EXPECT_EQ(runForget(0).err, "");

    secretToolStore(DEMO, "player", "saved again");
    const ProcessRun fresh = demoInstall(FRESH);
    EXPECT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
}

// A keyring that cannot be asked (nothing answers on the session bus): the
// list alone is the launcher's guide, as it was before the keyring could be
// asked. Its passwords cannot be removed, so every listed name is told, and
// so is a list that was not read in full. Whatever the list, the forget says
// that the keyring could not be asked and ends with 1; --fresh keeps the
// folder.
TEST_P(ListForms, WithoutTheKeyringTheListDecides) {
    putEarlierRun({"player", "tester"});
    GetParam().put(settings, readFile(settings));
    const std::string before = placeOf(settings);
    TempDir config;
    QProcessEnvironment unreachable = QProcessEnvironment::systemEnvironment();
    unreachable.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qpath(work / "no-bus"));
    unreachable.insert("XDG_CONFIG_HOME", qpath(config.path()));

    std::string expected;
    if (!GetParam().unaskedNamesRead.empty()) {
        std::string names;
        for (const std::string& name : GetParam().unaskedNamesRead)
            names += (names.empty() ? "" : ", ") + name;
        expected += "Could not remove the saved password of " + names +
                    " from the system's password store; those logins stay saved.\n";
    }
    if (GetParam().unaskedLine)
        expected = told(GetParam().unaskedLine, settings) + expected;
    EXPECT_EQ(forgetInInstall(1, unreachable), NO_BUS_LINE + expected);
    EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
    if (GetParam().damaged) {
        EXPECT_EQ(placeOf(settings), before);
    }

    // The demo reset asks the keyring alone, whatever the list: it keeps
    // the folder.
    expectFreshStopped(demoInstall(FRESH, unreachable),
                       "cannot ask the keyring for the demo's saved passwords");
    EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
    if (GetParam().damaged) {
        EXPECT_EQ(placeOf(settings), before);
    }
}

INSTANTIATE_TEST_SUITE_P(AnyState, ListForms, ::testing::ValuesIn(LIST_FORMS),
                         [](const ::testing::TestParamInfo<ListForm>& info) {
                             return info.param.name;
                         });

namespace {

// A test-environment.json as it may be found in the folder, and what the
// demo reset does with it.
struct TestFile {
    const char* name;
    std::optional<std::string> text;  // nothing: no test-environment.json
    bool list;                        // the folder's list of saved logins is there
    enum { Forgets, Keeps, EmptiesOnly } outcome;
    // Keeps: part of the reason the launcher's reader gives.
    const char* why;
    // test-environment.json is a link to nothing.
    bool dangling = false;
};

void PrintTo(const TestFile& c, std::ostream* out) {
    *out << c.name;
}

const std::string WRITTEN = R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})";

const TestFile TEST_FILES[] = {
    {"AsTheLocalRoadWritesIt", WRITTEN + "\n", true, TestFile::Forgets, ""},
    {"TheKeyTwice",
     "{\n  \"domain\": \"other.test\",\n  \"domain\": \"velmora.test\",\n"
     "  \"ca_bundle\": \"test-environment-ca.pem\"\n}\n",
     true, TestFile::Forgets, ""},
    {"ANestedDomainFirst",
     R"({"x": {"domain": "other.test"}, "domain": "velmora.test", )"
     R"("ca_bundle": "test-environment-ca.pem"})",
     true, TestFile::Forgets, ""},
    {"ANestedDomainLast",
     R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem", )"
     R"("x": {"domain": "other.test"}})",
     true, TestFile::Forgets, ""},
    {"CaseSpacesAndADot",
     R"({"domain": "  VELMORA.Test.  ", "ca_bundle": "test-environment-ca.pem"})", true,
     TestFile::Forgets, ""},
    {"NoTestDomain", R"({"domain": "example.com", "ca_bundle": "test-environment-ca.pem"})", true,
     TestFile::Keeps, "domain must be a host name ending in .test, not 'example.com'"},
    {"NoJson", R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem",)", true,
     TestFile::Keeps, "parse error"},
    {"TheCaBundleMissing", R"({"domain": "velmora.test", "ca_bundle": "gone.pem"})", true,
     TestFile::Keeps, "ca_bundle gone.pem not found"},
    {"NoFileButTheList", std::nullopt, true, TestFile::Keeps, ""},
    {"NeitherFileNorList", std::nullopt, false, TestFile::EmptiesOnly, ""},
    // A launcher that ran here may have saved logins through it.
    {"ALinkToNothing", std::nullopt, false, TestFile::Keeps, "", true},
};

class TestFiles : public DemoInstall, public ::testing::WithParamInterface<TestFile> {};

}  // namespace

// The demo reset forgets the service that the launcher in the folder uses,
// told by the launcher's own reader, or keeps the folder and says why; it
// never touches another test domain's passwords or the live ones.
TEST_P(TestFiles, TheResetForgetsTheLaunchersOwnServiceAlone) {
    const TestFile& c = GetParam();
    putEarlierRun({"player", "tester"});
    secretToolStore(OTHER_DOMAIN, "player", "another domain's");
    putLiveLogin();
    const std::string liveList = readFile(liveSettingsFile());
    const fs::path file = install / "test-environment.json";
    if (c.text)
        launcher::test::writeFile(file, *c.text);
    else
        fs::remove(file);
    if (c.dangling)
        fs::create_symlink("gone.json", file);
    if (!c.list)
        fs::remove(install / "test-environment-settings.ini");
    const auto read = launcher::testenv::try_load(install.string());
    ASSERT_EQ(read.has_value(), c.outcome == TestFile::Forgets);

    const ProcessRun fresh = demoInstall(FRESH);

    if (c.outcome == TestFile::Forgets) {
        const std::string service = read.value().keyring_service(SavedLogins::KEYRING_SERVICE);
        ASSERT_EQ(service, DEMO) << "the launcher's own logins were saved under " << DEMO;
        EXPECT_EQ(fresh.exitCode, 0) << fresh.output;
        EXPECT_NE(fresh.output.find("(the keyring's passwords of \"" + service + "\")"),
                  std::string::npos)
            << fresh.output;
        EXPECT_EQ(secretToolUsernames(service), std::vector<std::string>());
        EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    } else if (c.outcome == TestFile::EmptiesOnly) {
        EXPECT_EQ(fresh.exitCode, 0) << fresh.output;
        EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
        EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
        EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    } else {
        EXPECT_NE(read.error().reason.find(c.why), std::string::npos) << read.error().reason;
        const std::string reason = read.error().file_exists
                                       ? "the launcher there ignores " + file.string() + " (" +
                                             read.error().reason + ") and uses the live servers"
                                       : "there is no regular file " + file.string() +
                                             ": the launcher there uses the live servers";
        expectFreshStopped(fresh,
                           "demo-install: cannot tell the keyring service of the demo's saved "
                           "logins: " +
                               reason + "\n",
                           "put a test-environment.json back as the local road writes it");
        EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
        if (c.text) {
            EXPECT_EQ(readFile(file), *c.text);
        }
        EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
    }
    EXPECT_EQ(secretToolUsernames(OTHER_DOMAIN), std::vector<std::string>{"player"});
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(readFile(liveSettingsFile()), liveList);
}

INSTANTIATE_TEST_SUITE_P(AnyContent, TestFiles, ::testing::ValuesIn(TEST_FILES),
                         [](const ::testing::TestParamInfo<TestFile>& info) {
                             return info.param.name;
                         });

namespace {

// Names that start with "-", given as they are, relative to the working
// folder: each is a file or a folder to every command that gets it.
struct DashedName {
    const char* name;
    const char* folder;
    enum { AnEarlierRun, NeitherFile, NoFolder } found;
    // The launcher and velmora-testenv given as copies named "-launcher"
    // and "-testenv", which no search path holds; else the built ones.
    bool dashedPrograms = false;
};

void PrintTo(const DashedName& c, std::ostream* out) {
    *out << c.name;
}

const DashedName DASHED_NAMES[] = {
    // The folder's test domain read by velmora-testenv, then emptied.
    {"AFolderWithSavedLogins", "-demo", DashedName::AnEarlierRun},
    {"AFolderWithNeitherFile", "-empty", DashedName::NeitherFile},
    {"NoFolderYet", "-rf", DashedName::NoFolder},
    {"TheProgramsToo", "-demo", DashedName::AnEarlierRun, true},
};

class DashedNames : public DemoInstall, public ::testing::WithParamInterface<DashedName> {};

}  // namespace

// A demo reset of a folder whose name looks like an option goes all the way:
// its logins forgotten, the folder emptied and made again with the launcher.
TEST_P(DashedNames, AreFoldersAndFilesThroughTheWholeReset) {
    const DashedName& c = GetParam();
    install = work / c.folder;
    if (c.found == DashedName::AnEarlierRun)
        putEarlierRun({"player"});
    else if (c.found == DashedName::NeitherFile)
        work.write(std::string(c.folder) + "/morva", "the game\n");
    putLiveLogin();
    QStringList arguments = FRESH + QStringList{LAUNCHER_PROGRAM, c.folder};
    if (c.dashedPrograms) {
        fs::copy_file(LAUNCHER_PROGRAM, work / "-launcher");
        fs::copy_file(TESTENV_TOOL, work / "-testenv");
        arguments = {"--fresh", "--testenv", "-testenv", "-launcher", c.folder};
    }

    const launcher::test::ScopedWorkingDir inWork(work.path());
    const ProcessRun fresh = runProcess(DEMO_INSTALL, arguments);

    std::string said;
    if (c.found == DashedName::AnEarlierRun)
        said += FORGETTING;
    if (c.found != DashedName::NoFolder)
        said += "demo-install: emptying " + std::string(c.folder) + "\n";
    EXPECT_EQ(fresh.output, said);
    EXPECT_EQ(fresh.exitCode, 0);
    EXPECT_EQ(installFiles(), std::vector<std::string>{"MORVALauncher"});
    // Compared whole, not printed: it is a program.
    EXPECT_TRUE(readFile(install / "MORVALauncher") == readFile(LAUNCHER_PROGRAM));
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
}

INSTANTIATE_TEST_SUITE_P(StartingWithADash, DashedNames, ::testing::ValuesIn(DASHED_NAMES),
                         [](const ::testing::TestParamInfo<DashedName>& info) {
                             return info.param.name;
                         });

namespace {

// What INSTALL_DIR and LAUNCHER are, beside an earlier run of the local road
// in the install folder, and what the script does with them: with --fresh,
// and first without it where a row says.
struct Argument {
    const char* name;
    enum Folder {
        TheFolder,
        AFile,
        AFifo,
        ALinkToNothing,
        ALinkToAFile,
        ALinkToTheFolder,
    } folder;
    enum Launcher {
        TheBuiltOne,
        AFolder,
        InTheFolder,         // its copy in the folder, as the folder is given
        ALinkIntoTheFolder,  // a link outside to that copy
        ALinkInTheFolderToTheBuiltOne,
    } launcher;
    enum Outcome { NotRun, Refused, Keeps, Resets };
    Outcome fresh;
    Outcome again;
    // Refused: the line said before the usage line. {folder} and {launcher}
    // stand for the names given, {real} for the launcher's real path.
    const char* line = nullptr;
    // The folder is given with a slash at its end ("link/").
    bool slash = false;
};

void PrintTo(const Argument& c, std::ostream* out) {
    *out << c.name;
}

const char* const NOT_A_FOLDER = "{folder} is not a folder";
const char* const INSIDE =
    "{launcher} ({real}) lies inside {folder}: give a launcher from outside the install folder";

const Argument ARGUMENTS[] = {
    {"AFile", Argument::AFile, Argument::TheBuiltOne, Argument::Refused, Argument::Refused,
     NOT_A_FOLDER},
    // Never opened: a read would wait for a writer for ever.
    {"AFifo", Argument::AFifo, Argument::TheBuiltOne, Argument::Refused, Argument::Refused,
     NOT_A_FOLDER},
    {"ALinkToNothing", Argument::ALinkToNothing, Argument::TheBuiltOne, Argument::Refused,
     Argument::Refused, "{folder} is a link to nothing"},
    // The slash makes it look like nothing.
    {"ALinkToNothingWithASlash", Argument::ALinkToNothing, Argument::TheBuiltOne, Argument::Refused,
     Argument::Refused, "{folder} is a link to nothing", true},
    {"AFileWithASlash", Argument::AFile, Argument::TheBuiltOne, Argument::Refused,
     Argument::Refused, NOT_A_FOLDER, true},
    {"ALinkToAFile", Argument::ALinkToAFile, Argument::TheBuiltOne, Argument::Refused,
     Argument::Refused, NOT_A_FOLDER},
    // The folder the link names is reset and filled; the link stays.
    {"ALinkToAnEarlierRun", Argument::ALinkToTheFolder, Argument::TheBuiltOne, Argument::Resets,
     Argument::Keeps},
    {"ALinkToAnEarlierRunWithASlash", Argument::ALinkToTheFolder, Argument::TheBuiltOne,
     Argument::Resets, Argument::Keeps, nullptr, true},
    // A folder passes the test that a program may be run: it may be entered.
    {"ALauncherThatIsAFolder", Argument::TheFolder, Argument::AFolder, Argument::Refused,
     Argument::Refused, "{launcher} is not a program"},
    // Without --fresh it would be copied onto itself.
    {"TheLauncherInTheFolder", Argument::TheFolder, Argument::InTheFolder, Argument::Refused,
     Argument::Refused,
     "{launcher} lies inside {folder}: give a launcher from outside the install folder"},
    {"ALinkToTheLauncherInTheFolder", Argument::TheFolder, Argument::ALinkIntoTheFolder,
     Argument::Refused, Argument::Refused, INSIDE},
    {"TheLauncherInTheLinkedFolder", Argument::ALinkToTheFolder, Argument::InTheFolder,
     Argument::Refused, Argument::Refused, INSIDE},
    // Copied as the file it names, which the reset leaves alone.
    {"ALinkInTheFolderToTheBuiltLauncher", Argument::TheFolder,
     Argument::ALinkInTheFolderToTheBuiltOne, Argument::Resets, Argument::NotRun},
};

std::string filledIn(std::string text, const std::string& mark, const std::string& value) {
    for (auto at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

// Each entry of a folder and what it holds.
std::map<std::string, std::string> folderHolds(const fs::path& folder) {
    std::map<std::string, std::string> held;
    for (const auto& entry : fs::directory_iterator(folder))
        held[entry.path().filename().string()] = placeOf(entry.path());
    return held;
}

class DemoInstallArguments : public DemoInstall, public ::testing::WithParamInterface<Argument> {};

}  // namespace

// The script looks at what it was given before it forgets or removes
// anything: what it cannot use is refused, named, with every password and
// file where it was; a link to a folder is followed to the folder, which is
// reset and filled however the link is spelled, and the link stays.
TEST_P(DemoInstallArguments, AreLookedAtBeforeAnythingGoes) {
    const Argument& c = GetParam();
    // Real paths, so that the lines name nothing that the script resolves.
    install = fs::canonical(work.path()) / "install";
    const fs::path beside = install.parent_path();
    putEarlierRun({"player"});

    const fs::path given = beside / "given";
    std::string folder = install.string();
    switch (c.folder) {
        case Argument::TheFolder:
            break;
        case Argument::AFile:
            launcher::test::writeFile(given, "not a folder\n");
            break;
        case Argument::AFifo:
            ASSERT_EQ(::mkfifo(given.c_str(), 0600), 0);
            break;
        case Argument::ALinkToNothing:
            fs::create_symlink(beside / "gone", given);
            break;
        case Argument::ALinkToAFile:
            launcher::test::writeFile(beside / "a-file", "not a folder\n");
            fs::create_symlink(beside / "a-file", given);
            break;
        case Argument::ALinkToTheFolder:
            fs::create_directory_symlink(install, given);
            break;
    }
    if (c.folder != Argument::TheFolder)
        folder = given.string() + (c.slash ? "/" : "");

    std::string launcherGiven = LAUNCHER_PROGRAM;
    switch (c.launcher) {
        case Argument::TheBuiltOne:
            break;
        case Argument::AFolder:
            launcherGiven = (beside / "a-folder").string();
            fs::create_directory(launcherGiven);
            break;
        case Argument::InTheFolder:
            putLauncherCopy();
            launcherGiven =
                (fs::path(c.folder == Argument::TheFolder ? install : given) / "MORVALauncher")
                    .string();
            break;
        case Argument::ALinkIntoTheFolder:
            putLauncherCopy();
            launcherGiven = (beside / "launcher-link").string();
            fs::create_symlink(install / "MORVALauncher", launcherGiven);
            break;
        case Argument::ALinkInTheFolderToTheBuiltOne:
            fs::remove(install / "MORVALauncher");
            fs::create_symlink(LAUNCHER_PROGRAM, install / "MORVALauncher");
            launcherGiven = (install / "MORVALauncher").string();
            break;
    }

    const std::map<std::string, std::string> earlier = folderHolds(install);
    const std::string givenHolds = placeOf(given);
    const std::string launcherHolds = placeOf(launcherGiven);
    ASSERT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});

    const auto check = [&](Argument::Outcome outcome, const ProcessRun& run) {
        switch (outcome) {
            case Argument::NotRun:
                break;
            case Argument::Refused: {
                std::string line = filledIn(c.line, "{folder}", folder);
                line = filledIn(line, "{launcher}", launcherGiven);
                line = filledIn(line, "{real}", (install / "MORVALauncher").string());
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.output, "demo-install: " + line + "\n" + USAGE_LINE);
                EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
                EXPECT_EQ(folderHolds(install), earlier);
                EXPECT_EQ(placeOf(launcherGiven), launcherHolds);
                break;
            }
            case Argument::Keeps: {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.output, "");
                EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
                std::map<std::string, std::string> kept = earlier;
                kept["MORVALauncher"] = "the built launcher";
                EXPECT_EQ(folderHolds(install), kept);
                break;
            }
            case Argument::Resets:
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.output, FORGETTING + "demo-install: emptying " + folder + "\n");
                EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>());
                EXPECT_EQ(
                    folderHolds(install),
                    (std::map<std::string, std::string>{{"MORVALauncher", "the built launcher"}}));
                break;
        }
        // The name given as the folder, whatever it is, stays what it was.
        EXPECT_EQ(placeOf(given), givenHolds);
    };
    const QStringList names{QString::fromStdString(launcherGiven), QString::fromStdString(folder)};
    if (c.again != Argument::NotRun) {
        SCOPED_TRACE("without --fresh");
        check(c.again, runProcess(DEMO_INSTALL, names));
    }
    SCOPED_TRACE("with --fresh");
    check(c.fresh, runProcess(DEMO_INSTALL, FRESH + names));
}

INSTANTIATE_TEST_SUITE_P(WhatTheyAre, DemoInstallArguments, ::testing::ValuesIn(ARGUMENTS),
                         [](const ::testing::TestParamInfo<Argument>& info) {
                             return info.param.name;
                         });

// The root folder, given as it is or through a link, is refused before
// anything runs: --fresh never empties it, and without --fresh every
// launcher lies inside it. Every program that would remove or write is a
// stand-in here that only says it ran, so that a run that went on harms
// nothing.
TEST_F(DemoInstall, TheRootFolderIsRefused) {
    const fs::path bin = searchPathOf({"realpath"});
    for (const char* name :
         {"mktemp", "head", "find", "rm", "mkdir", "cp", "mv", "awk", "grep", "secret-tool"}) {
        const fs::path standIn =
            work.write("bin/" + std::string(name),
                       "#!/bin/sh\necho 'stand-in " + std::string(name) + " ran' >&2\nexit 1\n");
        fs::permissions(standIn, fs::perms::owner_all);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", qpath(bin));
    const fs::path link = work / "root";
    fs::create_directory_symlink("/", link);
    const std::string launcherReal = fs::canonical(LAUNCHER_PROGRAM).string();

    for (const std::string& root : {std::string("/"), link.string()}) {
        SCOPED_TRACE(root);
        const QStringList names{LAUNCHER_PROGRAM, qpath(root)};
        const ProcessRun fresh = runProcess(DEMO_INSTALL, FRESH + names, {}, environment);
        EXPECT_EQ(fresh.exitCode, 2);
        EXPECT_EQ(fresh.output, "demo-install: " + root +
                                    " is the root folder, which --fresh never empties\n" +
                                    USAGE_LINE);
        const ProcessRun again = runProcess(DEMO_INSTALL, names, {}, environment);
        EXPECT_EQ(again.exitCode, 2);
        std::string where = LAUNCHER_PROGRAM;
        if (where != launcherReal)
            where += " (" + launcherReal + ")";
        EXPECT_EQ(again.output, "demo-install: " + where + " lies inside " + root +
                                    ": give a launcher from outside the install folder\n" +
                                    USAGE_LINE);
    }
    EXPECT_EQ(placeOf(link), "a link to /");
}

// Without secret-tool nothing can be forgotten: the reset says so and
// stops there, before anything is removed.
TEST_F(DemoInstall, WithoutSecretToolTheFolderStays) {
    putEarlierRun({"player"});
    ASSERT_FALSE(QStandardPaths::findExecutable("secret-tool").isEmpty());
    // Every other program the script runs.
    const fs::path bin = searchPathOf(
        {"realpath", "mktemp", "head", "find", "rm", "mkdir", "cp", "mv", "awk", "grep"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", qpath(bin));

    const ProcessRun fresh = demoInstall(FRESH, environment);
    // Said, and nothing after it: the script stops at the check.
    EXPECT_EQ(fresh.output,
              "demo-install: secret-tool not found (Debian package libsecret-tools): cannot "
              "forget the demo's saved logins\n"
              "demo-install: " +
                  install.string() +
                  " is left as it was: install it (scripts/setup-debian.sh does) and run this "
                  "again, or remove the folder by hand (the demo's passwords then stay in the "
                  "keyring).\n");
    expectFreshStopped(fresh, "secret-tool not found", "install it");
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
}

namespace {

// A reader of the folder that answers what velmora-testenv never does.
struct OddReader {
    const char* name;
    // The body of a shell program.
    const char* body;
    // What the reset says of it, after the program's path.
    std::string why;
};

void PrintTo(const OddReader& c, std::ostream* out) {
    *out << c.name;
}

// The launcher's form of a service, for a domain that is no test domain.
const std::string NO_TEST_SERVICE = launcher::TestEnvironment("example.com").keyring_service(LIVE);

const OddReader ODD_READERS[] = {
    {"TheLiveService", "printf 'Velmora\\n'", " named no test domain's service: 'Velmora'"},
    {"NoTestDomain", "printf 'Velmora (TEST example.com)\\n'",
     " named no test domain's service: 'Velmora (TEST example.com)'"},
    {"TwoLines", "printf 'Velmora (TEST velmora.test)\\nVelmora\\n'",
     " named no test domain's service: $'Velmora (TEST velmora.test)\\nVelmora'"},
    {"ItFails", "echo 'velmora-testenv: broken' >&2; exit 3", " failed (status 3): broken"},
};

class OddReaders : public DemoInstall, public ::testing::WithParamInterface<OddReader> {};

}  // namespace

// The reader's answer is checked once more: only one test domain's service
// is ever cleared. Whatever else it says keeps the folder and every
// password: the demo's, the live one and a foreign domain's.
TEST_P(OddReaders, KeepTheFolderAndEveryPassword) {
    putEarlierRun({"player"});
    putLiveLogin();
    secretToolStore(NO_TEST_SERVICE, "player", "another service's");
    const fs::path reader =
        work.write("reader", "#!/bin/sh\n" + std::string(GetParam().body) + "\n");
    fs::permissions(reader, fs::perms::owner_all);

    const ProcessRun fresh = demoInstall({"--fresh", "--testenv", qpath(reader)});
    expectFreshStopped(fresh, reader.string() + GetParam().why + "\n",
                       "give --testenv the velmora-testenv of this build");
    EXPECT_EQ(fresh.output.find("forgetting"), std::string::npos) << fresh.output;
    EXPECT_EQ(secretToolUsernames(DEMO), std::vector<std::string>{"player"});
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(secretToolUsernames(NO_TEST_SERVICE), std::vector<std::string>{"player"});
}

INSTANTIATE_TEST_SUITE_P(AnyAnswer, OddReaders, ::testing::ValuesIn(ODD_READERS),
                         [](const ::testing::TestParamInfo<OddReader>& info) {
                             return info.param.name;
                         });

// A keyring that refuses the removals (locked, with no one to unlock it):
// each password that stays is told, whatever the state of the list.
TEST_F(DemoInstall, ALockedKeyringStopsFresh) {
    putEarlierRun({"player", "tester"});
    const fs::path settings = install / "test-environment-settings.ini";
    const std::string damaged = std::string(4, '\0') + readFile(settings);
    launcher::test::writeFile(settings, damaged);
    ASSERT_EQ(launcher::test::lockSecretService(), "");

    EXPECT_EQ(forgetInInstall(1),
              "Could not remove the saved password of player, tester from the system's "
              "password store; those logins stay saved.\n");
    EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
    EXPECT_EQ(readFile(settings), damaged);
    const std::string kept = "the keyring keeps 2 saved password(s) of the demo (\"" + DEMO +
                             "\"): it is locked or refused to remove them";
    expectFreshStopped(demoInstall(FRESH), kept);
    EXPECT_EQ(readFile(settings), damaged);
    EXPECT_EQ(secretToolUsernames(DEMO), (std::vector<std::string>{"player", "tester"}));
}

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
    const QString program = LAUNCHER_PROGRAM;
    const QString folder = qpath(install);
    for (const QStringList& arguments : {
             QStringList{},
             FRESH + QStringList{program},
             QStringList{qpath(work / "no-such-program"), folder},
             // Without the reader the reset cannot tell the demo's service.
             QStringList{"--fresh", program, folder},
             QStringList{"--testenv", TESTENV_TOOL, program, folder},
             QStringList{"--fresh", "--testenv", qpath(work / "no-such-tool"), program, folder},
             QStringList{"--fresh", "--testenv"},
             // After "--" an option's name is the launcher's, and no program.
             QStringList{"--", "--fresh", program, folder},
         }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProcessRun refused = runProcess(DEMO_INSTALL, arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find(USAGE_LINE), std::string::npos) << refused.output;
    }
    EXPECT_FALSE(fs::exists(install));
}
