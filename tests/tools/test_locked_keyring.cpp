// The launcher's --forget-saved-logins and the demo reset against a real
// gnome-keyring that comes up locked, as after a login that did not unlock
// it: one D-Bus session stores the passwords and ends; in the next one the
// bus starts the daemon on demand, and it loads the login keyring from disk
// locked, showing only hashes of its items' attributes
// (tests/support/keyring-session.sh). Without a display the keyring's
// prompt cannot show; on an Xvfb display it is answered as a player would.
#include "launcher/globals/TestEnvironment.h"
#include "tests/logins/SecretTool.h"
#include "tests/support/PrivateSession.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::test::FAULT_BOUND;
using launcher::test::qpath;
using launcher::test::readFile;
using launcher::test::TempDir;
using launcher::test::XvfbDisplay;
namespace fs = std::filesystem;

const QString LIVE = "Velmora";
// The launcher's own name for it, which the script must match.
const QString DEMO = QString::fromStdString(
    launcher::TestEnvironment("velmora.test").keyring_service(LIVE.toStdString()));
const std::string KEYRING_PASSWORD = "sesame";
const std::string PROMPT_TITLE = "Unlock Login Keyring";
const std::string TWO_NAMES_LINE =
    "Could not remove the saved password of tester, player from the system's password store; "
    "those logins stay saved.\n";
const std::string LOCKED_LINE =
    "The system's password store is locked and does not say which logins some of its saved "
    "passwords belong to; they stay saved until it is unlocked and --forget-saved-logins is run "
    "again.\n";

struct SessionRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        launcher::test::writeFile(passwordFile, KEYRING_PASSWORD);
        fs::create_directories(install);
        fs::copy_file(LAUNCHER_PROGRAM, install / "MORVALauncher");
    }

    // How the next session comes up.
    struct Session {
        // The keyring unlocked with its password, else loaded locked.
        bool unlocked = false;
        // Where the keyring's prompt shows; none without.
        std::string display;
        fs::path workingFolder;
    };

    QStringList sessionArguments(const Session& session, const QStringList& command) const {
        QStringList arguments{"--home", qpath(root.path()), "--prompts", qpath(promptsFile)};
        if (session.unlocked)
            arguments << "--password-file" << qpath(passwordFile);
        if (!session.display.empty())
            arguments << "--display" << QString::fromStdString(session.display);
        return arguments << "--" << command;
    }

    // A session running: it is ended whole (the bus, the keyring daemon,
    // its prompt and the command, in a process group of its own) when the
    // test leaves it, whatever failed on the way.
    class Running {
    public:
        Running(const LockedKeyring& fixture, const Session& session, const QStringList& command,
                const QByteArray& input = {}) {
            fs::remove(fixture.promptsFile);
            if (!session.workingFolder.empty())
                m_process.setWorkingDirectory(qpath(session.workingFolder));
            // The prompt's texts as the test knows them.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LC_ALL", "C.UTF-8");
            environment.remove("LANGUAGE");
            m_process.setProcessEnvironment(environment);
            m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
            m_process.start(KEYRING_SESSION, fixture.sessionArguments(session, command));
            m_started = m_process.waitForStarted(60'000);
            m_process.write(input);
            m_process.closeWriteChannel();
        }
        ~Running() {
            if (m_started && m_process.state() != QProcess::NotRunning) {
                ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
                m_process.waitForFinished();
            }
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        bool started() const { return m_started; }

        SessionRun finish() {
            EXPECT_TRUE(m_started) << "the session did not start";
            EXPECT_TRUE(m_process.waitForFinished(
                std::chrono::duration_cast<std::chrono::milliseconds>(FAULT_BOUND).count()))
                << "the session did not end";
            SessionRun run;
            if (m_process.state() != QProcess::NotRunning)
                return run;
            run.exitCode =
                m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
            run.out = m_process.readAllStandardOutput().toStdString();
            run.err = m_process.readAllStandardError().toStdString();
            return run;
        }

    private:
        QProcess m_process;
        bool m_started = false;
    };

    SessionRun inSession(const Session& session, const QStringList& command,
                         const QByteArray& input = {}) const {
        return Running(*this, session, command, input).finish();
    }

    // How many prompts the keyring was asked to show in the last session;
    // -1 when the session wrote no count.
    int prompts() const {
        const std::string count = readFile(promptsFile);
        return count.empty() ? -1 : std::stoi(count);
    }

    // Answers the keyring's prompt on `display` as a player would: its
    // password, or Escape.
    static void answerPrompt(const XvfbDisplay& display, bool answered) {
        const std::optional<std::string> prompt =
            display.waitForWindowTitled(PROMPT_TITLE, FAULT_BOUND);
        ASSERT_TRUE(prompt) << display.describe();
        if (answered) {
            ASSERT_TRUE(display.typeText(*prompt, KEYRING_PASSWORD));
            ASSERT_TRUE(display.pressKey(*prompt, "Return"));
        } else {
            ASSERT_TRUE(display.pressKey(*prompt, "Escape"));
        }
    }

    // One session that stores a password for each name, and ends.
    void store(const QString& service, const QStringList& names) const {
        QStringList command{"sh", "-c",
                            "service=$1; shift; for name; do printf 'pw-%s' \"$name\" | "
                            "secret-tool store --label=\"$service: $name\" service \"$service\" "
                            "username \"$name\" || exit; done",
                            "store", service};
        const SessionRun stored = inSession({true, {}, {}}, command + names);
        ASSERT_EQ(stored.exitCode, 0) << stored.err;
    }

    // The usernames of `service`, sorted, as an unlocked keyring shows them.
    std::vector<std::string> usernames(const QString& service) const {
        const SessionRun search =
            inSession({true, {}, {}}, {"secret-tool", "search", "--all", "service", service});
        EXPECT_EQ(search.exitCode, 0) << search.err;
        // secret-tool prints the attributes on standard error.
        return launcher::test::searchedUsernames(search.err);
    }

    std::string keyringFile() const { return readFile(root / "data/keyrings/login.keyring"); }

    void putLiveList(const std::string& text) const {
        fs::create_directories(liveSettings.parent_path());
        launcher::test::writeFile(liveSettings, text);
    }

    QStringList liveList() const {
        QSettings settings(qpath(liveSettings), QSettings::IniFormat);
        return settings.value("logins/accounts").toStringList();
    }

    // The demo's folder from an earlier run of the local road.
    void putDemoFolder() const {
        launcher::test::writeFile(
            install / "test-environment.json",
            R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})");
        // Without it the launcher ignores the file, and so does the reset.
        launcher::test::writeFile(install / "test-environment-ca.pem", "not read\n");
        launcher::test::writeFile(install / "morva", "the game\n");
    }
    // The demo's reset of that folder.
    QStringList demoReset() const {
        return {DEMO_INSTALL, "--fresh",        "--testenv",
                TESTENV_TOOL, LAUNCHER_PROGRAM, qpath(install)};
    }

    const QStringList forget{qpath(fs::path("./MORVALauncher")), "--forget-saved-logins"};

    TempDir root;
    fs::path passwordFile = root / "keyring-password";
    fs::path promptsFile = root / "prompts";
    fs::path install = root / "install";
    fs::path liveSettings = root / "config/Velmora/Launcher.conf";
};

// The list of saved logins in the launcher's settings, in some state.
struct ListCase {
    const char* name;
    // Puts it in place of the settings file; none: no file at all.
    void (*put)(const fs::path& file);
    // What the forget says of the list and of the names it knows, before
    // the locked line; "%s" stands for the settings file.
    std::string listLines;
    // Whether the list is a file Qt reads, which must still name the two.
    bool read;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string UNREAD_LINE =
    "Could not read the list of saved logins in %s; the logins listed there stay saved.\n";
const std::string READ_IN_PART_LINE =
    "Could not read the whole list of saved logins in %s; the logins listed there may stay "
    "saved.\n";

std::string told(std::string lines, const fs::path& file) {
    if (const auto at = lines.find("%s"); at != std::string::npos)
        lines.replace(at, 2, file.string());
    return lines;
}

class LockedKeyringLists : public LockedKeyring, public ::testing::WithParamInterface<ListCase> {};

}  // namespace

// No display, so the one prompt cannot show: nothing is removed, the
// keyring's file is left as it was, and the forget says that passwords stay
// and ends with 1, whether the list names some of them or there is none.
// The keyring names none of what it holds, so the list is the only guide:
// one that cannot be read, or not in full, is said too.
TEST_P(LockedKeyringLists, TheForgetSaysThatPasswordsStay) {
    store(LIVE, {"tester", "player", "unlisted"});
    if (GetParam().put) {
        fs::create_directories(liveSettings.parent_path());
        ASSERT_NO_FATAL_FAILURE(GetParam().put(liveSettings));
    }
    const std::string before = keyringFile();

    const SessionRun forgot = inSession({false, {}, install}, forget);
    EXPECT_EQ(forgot.exitCode, 1) << forgot.out;
    EXPECT_EQ(forgot.err, told(GetParam().listLines, liveSettings) + LOCKED_LINE);
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(keyringFile(), before);

    EXPECT_EQ(usernames(LIVE), (std::vector<std::string>{"player", "tester", "unlisted"}));
    if (GetParam().read) {
        EXPECT_EQ(liveList(), (QStringList{"tester", "player"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnyList, LockedKeyringLists,
    ::testing::Values(
        ListCase{"NamingTwoOfThree",
                 [](const fs::path& file) {
                     launcher::test::writeFile(file, "[logins]\naccounts=tester, player\n");
                 },
                 TWO_NAMES_LINE, true},
        ListCase{"NoList", nullptr, "", false},
        ListCase{"AFolder", [](const fs::path& file) { fs::create_directory(file); }, UNREAD_LINE,
                 false},
        // Never opened: a read would wait for a writer for ever.
        ListCase{"AFifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                 UNREAD_LINE, false},
        ListCase{"ALineQtCannotParse",
                 [](const fs::path& file) {
                     launcher::test::writeFile(
                         file, "[logins]\naccounts=tester, player\nno equals sign\n");
                 },
                 READ_IN_PART_LINE + TWO_NAMES_LINE, true}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

namespace {

// The keyring's prompt on a desktop, and the player's answer.
struct PromptCase {
    const char* name;
    // The keyring's password and Return, else Escape.
    bool answered;
    int exitCode;
    std::string err;
    std::vector<std::string> passwordsLeft;
    QStringList listLeft;
};

void PrintTo(const PromptCase& c, std::ostream* out) {
    *out << c.name;
}

class LockedKeyringPrompt : public LockedKeyring,
                            public ::testing::WithParamInterface<PromptCase> {};

}  // namespace

// On a desktop the keyring asks once, however many entries there are:
// answered, every password goes; dismissed, it is not asked again for each
// entry, and what stays is told.
TEST_P(LockedKeyringPrompt, AsksOnceForTheWholeForget) {
    store(LIVE, {"tester", "player", "unlisted"});
    putLiveList("[logins]\naccounts=tester, player\n");
    const XvfbDisplay display;

    Running forgetting(*this, {false, display.name(), install}, forget);
    ASSERT_TRUE(forgetting.started());
    ASSERT_NO_FATAL_FAILURE(answerPrompt(display, GetParam().answered));
    const SessionRun forgot = forgetting.finish();

    EXPECT_EQ(forgot.exitCode, GetParam().exitCode) << forgot.out;
    EXPECT_EQ(forgot.err, GetParam().err);
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(usernames(LIVE), GetParam().passwordsLeft);
    EXPECT_EQ(liveList(), GetParam().listLeft);
}

INSTANTIATE_TEST_SUITE_P(OnADisplay, LockedKeyringPrompt,
                         ::testing::Values(PromptCase{"Answered", true, 0, "", {}, {}},
                                           PromptCase{"Dismissed",
                                                      false,
                                                      1,
                                                      TWO_NAMES_LINE + LOCKED_LINE,
                                                      {"player", "tester", "unlisted"},
                                                      {"tester", "player"}}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) {
                             return info.param.name;
                         });

// The demo reset in the same state: the demo's passwords cannot be removed,
// so the folder stays, and the script says why and what to do.
TEST_F(LockedKeyring, TheDemoResetKeepsTheFolder) {
    store(DEMO, {"player", "tester"});
    store(LIVE, {"amy"});
    putDemoFolder();
    const std::string before = keyringFile();

    const SessionRun reset = inSession({false, {}, {}}, demoReset());
    EXPECT_EQ(reset.exitCode, 1) << reset.err;
    EXPECT_NE(reset.err.find("the keyring keeps 2 saved password(s) of the demo (\"" +
                             DEMO.toStdString() + "\")"),
              std::string::npos)
        << reset.err;
    EXPECT_NE(reset.err.find(install.string() + " is left as it was: run this again in your "
                                                "desktop session"),
              std::string::npos)
        << reset.err;
    EXPECT_EQ(readFile(install / "morva"), "the game\n");
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(keyringFile(), before);
    EXPECT_EQ(usernames(DEMO), (std::vector<std::string>{"player", "tester"}));
    EXPECT_EQ(usernames(LIVE), std::vector<std::string>{"amy"});
}

// On a desktop the demo reset asks once, and with the keyring unlocked it
// removes every password of the demo, keeps the live servers' and empties
// the folder.
TEST_F(LockedKeyring, OnADisplayTheDemoResetAsksOnceAndEmptiesTheFolder) {
    store(DEMO, {"player", "tester"});
    store(LIVE, {"amy"});
    putDemoFolder();
    const XvfbDisplay display;

    Running resetting(*this, {false, display.name(), {}}, demoReset());
    ASSERT_TRUE(resetting.started());
    ASSERT_NO_FATAL_FAILURE(answerPrompt(display, true));
    const SessionRun reset = resetting.finish();

    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_FALSE(fs::exists(install / "morva"));
    EXPECT_TRUE(fs::exists(install / "MORVALauncher"));
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(usernames(DEMO), std::vector<std::string>());
    EXPECT_EQ(usernames(LIVE), std::vector<std::string>{"amy"});
}

namespace {

const QString LEGACY = "LauncherCredentials";

// The older single login in a keyring loaded locked, and how the keyring's
// one prompt is met.
struct OlderLoginCase {
    const char* name;
    // Shown on a display and answered (its password, else Escape), or no
    // display at all.
    bool display;
    bool answered;
    int exitCode;
    // What the forget writes to standard error, up to the store's reason
    // in brackets.
    std::string errStart;
    std::vector<std::string> entriesLeft;
};

void PrintTo(const OlderLoginCase& c, std::ostream* out) {
    *out << c.name;
}

class LockedKeyringOlderLogin : public LockedKeyring,
                                public ::testing::WithParamInterface<OlderLoginCase> {};

const std::string OLDER_LOGIN_LINE_START =
    "Could not remove the older saved login from the system's password store (";
const std::string OLDER_LOGIN_LINE_END = "); it stays saved.\n";

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Only the older single login is saved, none under the live service: the
// one unlock asks for its entries too, and an entry that stays is said,
// with status 1.
TEST_P(LockedKeyringOlderLogin, StaysOnlyWithItsLine) {
    store(LEGACY, {"username", "password"});
    const std::string before = keyringFile();
    std::unique_ptr<XvfbDisplay> display;
    if (GetParam().display)
        display = std::make_unique<XvfbDisplay>();

    Running forgetting(*this, {false, display ? display->name() : std::string(), install}, forget);
    ASSERT_TRUE(forgetting.started());
    if (display) {
        ASSERT_NO_FATAL_FAILURE(answerPrompt(*display, GetParam().answered));
    }
    const SessionRun forgot = forgetting.finish();

    EXPECT_EQ(forgot.exitCode, GetParam().exitCode) << forgot.out;
    EXPECT_TRUE(startsWith(forgot.err, GetParam().errStart)) << forgot.err;
    if (!GetParam().errStart.empty()) {
        EXPECT_TRUE(endsWith(forgot.err, OLDER_LOGIN_LINE_END)) << forgot.err;
        EXPECT_EQ(std::count(forgot.err.begin(), forgot.err.end(), '\n'), 1) << forgot.err;
        EXPECT_EQ(keyringFile(), before);
    } else {
        EXPECT_EQ(forgot.err, "");
    }
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(usernames(LEGACY), GetParam().entriesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    OneUnlock, LockedKeyringOlderLogin,
    ::testing::Values(
        OlderLoginCase{
            "NoDisplay", false, false, 1, OLDER_LOGIN_LINE_START, {"password", "username"}},
        OlderLoginCase{
            "Dismissed", true, false, 1, OLDER_LOGIN_LINE_START, {"password", "username"}},
        OlderLoginCase{"Answered", true, true, 0, "", {}}),
    [](const ::testing::TestParamInfo<OlderLoginCase>& info) { return info.param.name; });

namespace {

// A keyring that cannot be asked though its file holds passwords, as a new
// user meets it.
struct UnaskedCase {
    const char* name;
    // On a session bus where no service can be started; else no session
    // bus at all.
    bool bus;
    // What the store's reason holds.
    std::string reasonHolds;
};

void PrintTo(const UnaskedCase& c, std::ostream* out) {
    *out << c.name;
}

class UnaskedKeyring : public LockedKeyring, public ::testing::WithParamInterface<UnaskedCase> {};

}  // namespace

// No bus (as over ssh), or a bus where no Secret Service answers: nothing
// can be removed, and the forget says that the store could not be asked,
// with its reason, and ends with 1. There is no list to go by.
TEST_P(UnaskedKeyring, TheForgetSaysThatTheStoreWasNotAsked) {
    store(LIVE, {"amy", "bob"});
    const std::string before = keyringFile();
    // The home where the keyring's file lies, and no bus of the user's
    // session to be found.
    const QProcessEnvironment environment = launcher::test::privateSessionEnvironment(root.path());
    QStringList command;
    if (GetParam().bus)
        command = launcher::test::privateBusCommand(root.path());
    command << forget;
    QProcess launcher;
    launcher.setWorkingDirectory(qpath(install));
    launcher.setProcessEnvironment(environment);
    launcher.start(command.takeFirst(), command);
    ASSERT_TRUE(launcher.waitForFinished(
        std::chrono::duration_cast<std::chrono::milliseconds>(FAULT_BOUND).count()));
    const std::string err = launcher.readAllStandardError().toStdString();

    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 1) << err;
    EXPECT_TRUE(startsWith(err, "The system's password store could not be asked (")) << err;
    EXPECT_TRUE(endsWith(err, "); passwords saved there may stay.\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(GetParam().reasonHolds), std::string::npos) << err;
    EXPECT_EQ(keyringFile(), before);
    EXPECT_EQ(usernames(LIVE), (std::vector<std::string>{"amy", "bob"}));
}

INSTANTIATE_TEST_SUITE_P(
    OutOfReach, UnaskedKeyring,
    ::testing::Values(UnaskedCase{"NoBus", false, "cannot reach the Secret Service"},
                      UnaskedCase{"BusWithoutSecretService", true, "org.freedesktop.secrets"}),
    [](const ::testing::TestParamInfo<UnaskedCase>& info) { return info.param.name; });
