// The Secret Service backend and the saved logins against a real Secret
// Service: each test runs inside tests/support/with-secret-service.sh, with
// its own D-Bus session and an empty gnome-keyring. secret-tool looks at
// the keyring from outside.
#include "launcher/globals/globals.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/SecretServiceStore.h"
#include "launcher/platform/SystemCredentialStore.h"
#include "tests/logins/SecretServiceLock.h"
#include "tests/logins/SecretTool.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Each test has a Secret Service of its own, as with-secret-service.sh
// starts one: a locked keyring stays locked, and the session bus is
// reached once per process.
const launcher::test::EachTestApart eachTestApart("each has a Secret Service of its own",
                                                  {WITH_SECRET_SERVICE});

using namespace launcher;
using launcher::test::LogRecorder;
using launcher::test::ProcessRun;
using launcher::test::runProcess;
using launcher::test::secretToolStore;
using launcher::test::secretToolUsernames;
using launcher::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The service values the tests meet: the live store's, the older single login's, and the one a
// test environment gets, which openSavedLogins must build from the domain, as
// TheTestStoreIsKeptApartFromTheLiveOne checks.
const std::string LIVE = "Velmora";
const std::string LEGACY = "LauncherCredentials";
const std::string TEST_SERVICE = "Velmora (TEST qa.velmora.test)";

// Reads an item from outside the launcher, by its service and username attributes; a nonzero exit
// from secret-tool gives nothing, otherwise its whole output, which the tests compare with the
// saved secret as it is.
std::optional<std::string> toolLookup(const std::string& service, const std::string& username) {
    const ProcessRun lookup =
        runProcess("secret-tool", {"lookup", "service", QString::fromStdString(service), "username",
                                   QString::fromStdString(username)});
    if (lookup.exitCode != 0)
        return std::nullopt;
    return lookup.output;
}

// The secret, or nothing; a failure fails the test.
std::optional<std::string> secretOf(CredentialStore& store, const std::string& service,
                                    const std::string& username) {
    // An empty result means either no entry or a failed read, but only a failed read adds a test
    // failure, so EXPECT_EQ(secretOf(...), std::nullopt) passes only for a missing entry.
    const CredentialRead read = store.read(service, username);
    if (!read) {
        ADD_FAILURE() << "reading " << username << ": " << read.error().message;
        return std::nullopt;
    }
    return read.value();
}

// A status that tests true carries a failure, as the notFound check on remove shows; comparing
// this text with "" passes on success and prints the store's own message when a call fails.
std::string failureText(const CredentialStatus& status) {
    return status ? status->message : std::string();
}

// Members are built in order of declaration, so dir exists before iniPath() is called to open
// settings; each test gets its own folder, store, settings file and log recorder.
class SecretServiceTest : public ::testing::Test {
protected:
    QString iniPath(const char* name = "settings.ini") const {
        return QString::fromStdString((dir / name).string());
    }

    TempDir dir;
    // The first test checks that this factory gives the Secret Service backend here.
    std::shared_ptr<CredentialStore> store = platform::makeSystemCredentialStore();
    // The INI file is written only when something is set and synced;
    // WithoutASecretServiceNothingIsSavedAnywhere relies on it staying absent after a failed save.
    QSettings settings{iniPath(), QSettings::IniFormat};
    LogRecorder log;
};

}  // namespace

TEST_F(SecretServiceTest, TheSystemStoreHereIsTheSecretService) {
    // Both the factory and the program's global credentialStore() must give the Secret Service
    // backend.
    EXPECT_NE(dynamic_cast<platform::SecretServiceStore*>(store.get()), nullptr);
    EXPECT_NE(dynamic_cast<platform::SecretServiceStore*>(credentialStore().get()), nullptr);
}

TEST_F(SecretServiceTest, KeepsEachUsernameExactlyAsItsOwnEntry) {
    // Exactly MAX_NAME_BYTES, the longest name taken; one byte more is refused at the end of the
    // test.
    const std::string longName(CredentialStore::MAX_NAME_BYTES, 'n');
    const std::vector<std::string> names = {
        "bob", "Bob",  "a:b",       "dom\\user", "*",           "bob@example.com",     "名前",
        "x y", "%s%n", "quote\"'`", "tab\there", "semi;colon=", "LauncherCredentials", longName,
    };
    std::string longSecret;
    // Size grows four bytes at a time from zero; with a limit of 2048 the loop stops after 512
    // pairs at exactly 2048 bytes, and adding "xyz" below makes 2051, one secret too long. The
    // characters are two bytes each, so bytes, not characters, are counted.
    while (longSecret.size() + 3 <= CredentialStore::MAX_SECRET_BYTES)
        longSecret += "пä";  // 2 + 2 bytes, UTF-8
    // Before the first write each name must read as missing without a failure, and removing it
    // must fail with a notFound status rather than pass.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(secretOf(*store, LIVE, name), std::nullopt);
        const CredentialStatus missing = store->remove(LIVE, name);
        ASSERT_TRUE(missing);
        EXPECT_TRUE(missing->notFound());

        EXPECT_EQ(failureText(store->write(LIVE, name, "first " + name)), "");
    }
    // "bob" and "Bob" are two entries: the Secret Service tells case apart.
    EXPECT_FALSE(store->sameEntry(LIVE, "bob", "Bob"));
    // Each entry holds its own secret, read both through the store and by secret-tool; then the
    // longest secret is written over it.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(secretOf(*store, LIVE, name), "first " + name);
        EXPECT_EQ(toolLookup(LIVE, name), "first " + name);
        EXPECT_EQ(failureText(store->write(LIVE, name, longSecret)), "");
        EXPECT_EQ(secretOf(*store, LIVE, name), longSecret);
    }
    // Fourteen usernames and no more, compared with a sorted copy, so each second write replaced
    // its item instead of adding one.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(secretToolUsernames(LIVE), sorted);  // replaced, not added

    // The name is printed with a failure so the entry that could not be removed is known.
    for (const std::string& name : names)
        EXPECT_EQ(failureText(store->remove(LIVE, name)), "") << name;
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(secretOf(*store, LIVE, "bob"), std::nullopt);

    // What the store cannot hold is refused before it is reached.
    EXPECT_TRUE(store->write(LIVE, longName + "n", "pw"));
    EXPECT_TRUE(store->write(LIVE, "bob", longSecret + "xyz"));
    EXPECT_TRUE(store->write(LIVE, std::string("nul\0name", 8), "pw"));
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
}

// What the uninstaller's forget asks: every username under one service,
// whoever stored the item, and nothing of another service.
TEST_F(SecretServiceTest, ListsTheUsernamesOfOneServiceOnly) {
    // value() assumes the listing succeeds; nothing is under the live service yet.
    EXPECT_EQ(store->list(LIVE).value().names, std::vector<std::string>());
    for (const char* name : {"bob", "Bob", "名前", "x y"})
        ASSERT_EQ(failureText(store->write(LIVE, name, "pw")), "");
    // An item written by secret-tool, not by this store, is listed like the store's own.
    secretToolStore(LIVE, "amy", "another program's item of ours");
    // Services that differ by a suffix, by case or by a trailing space, and the legacy and test
    // services, must not show up in the live listing.
    for (const std::string& other : {TEST_SERVICE, LEGACY, std::string("Velmora2"),
                                     std::string("velmora"), std::string("Velmora ")})
        ASSERT_EQ(failureText(store->write(other, "carol", "pw")), "");
    // An item of the service without a username is no saved login.
    const ProcessRun serviceOnly = runProcess(
        "secret-tool",
        {"store", "--label=no username", "service", QString::fromStdString(LIVE), "kind", "note"},
        "a note");
    ASSERT_EQ(serviceOnly.exitCode, 0) << serviceOnly.output;

    // The names come in byte order: "Bob" before "amy" as uppercase sorts first, and the UTF-8
    // name last. The note counts only in withoutUsername.
    const CredentialListing names = store->list(LIVE);
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(names.value().names, (std::vector<std::string>{"Bob", "amy", "bob", "x y", "名前"}));
    EXPECT_EQ(names.value().unnamed, 0u);
    EXPECT_EQ(names.value().withoutUsername, 1u);
    // The test service's listing holds only its own item.
    EXPECT_EQ(store->list(TEST_SERVICE).value().names, std::vector<std::string>{"carol"});

    // A keyring locked after it was open in this daemon still tells which
    // logins it holds; it only keeps them. (One loaded locked from disk
    // does not: tests/tools/test_locked_keyring.cpp.)
    ASSERT_EQ(test::lockSecretService(), "");
    const CredentialListing locked = store->list(LIVE);
    ASSERT_TRUE(locked) << locked.error().message;
    EXPECT_EQ(locked.value().names, names.value().names);
    EXPECT_EQ(locked.value().unnamed, 0u);
    // With CredentialPrompt::Never the remove fails on the locked keyring instead of asking to
    // unlock it.
    EXPECT_TRUE(store->remove(LIVE, "bob", CredentialPrompt::Never));
}

TEST_F(SecretServiceTest, WithoutASecretServiceNothingIsListed) {
    // The bus address names a socket path in the test folder that nothing listens on, so the store
    // cannot be reached.
    test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS",
                          ("unix:path=" + (dir / "no-bus").string()).c_str());
    const CredentialListing names = store->list(LIVE);
    ASSERT_FALSE(names);
    // The failure must be of kind Unreachable, not an empty listing.
    EXPECT_EQ(names.error().kind, CredentialError::Kind::Unreachable);
}

TEST_F(SecretServiceTest, SavesFiveAndForgetsWithoutLeavingAnEntry) {
    // SavedLogins keeps the list of accounts in the INI settings and each password in the store.
    SavedLogins logins(settings, store);
    for (const char* name : {"amy", "bob", "carol", "dan", "erin"})
        ASSERT_EQ(logins.save(name, QStringLiteral("pw-") + name), SavedLogins::SAVED);
    // A sixth distinct name is refused as FULL; nothing is added to the store for it.
    EXPECT_EQ(logins.save("frank", "pw-frank"), SavedLogins::FULL);
    // accounts() gives the newest first, while the keyring listing below is sorted.
    EXPECT_EQ(logins.accounts(), (QStringList{"erin", "dan", "carol", "bob", "amy"}));
    EXPECT_EQ(secretToolUsernames(LIVE),
              (std::vector<std::string>{"amy", "bob", "carol", "dan", "erin"}));

    // "BOB@test" is saved as "BOB": the part from @ is dropped and the name matches "bob" whatever
    // its case, so it replaces bob's entry and moves to the front instead of being a sixth login.
    EXPECT_EQ(logins.save("BOB@test", "pw-BOB"), SavedLogins::SAVED);
    EXPECT_EQ(logins.accounts(), (QStringList{"BOB", "erin", "dan", "carol", "amy"}));
    EXPECT_EQ(secretToolUsernames(LIVE),
              (std::vector<std::string>{"BOB", "amy", "carol", "dan", "erin"}));
    // The lookup drops the suffix and ignores case in the same way, so "bob@dev" finds BOB's
    // password.
    EXPECT_EQ(logins.password("bob@dev"), QStringLiteral("pw-BOB"));

    // "Carol@dev" reaches carol's entry the same way.
    logins.forget("Carol@dev");
    EXPECT_EQ(secretToolUsernames(LIVE), (std::vector<std::string>{"BOB", "amy", "dan", "erin"}));
    logins.forget_all();
    EXPECT_EQ(logins.accounts(), QStringList());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    // None of these calls logs anything.
    EXPECT_EQ(log.text(), "");
}

TEST_F(SecretServiceTest, MovesTheOldLoginThatAnotherProgramStored) {
    // The older login is two items under the legacy service, with usernames "username" and
    // "password" whose secrets are the name and the password.
    secretToolStore(LEGACY, "username", "Bob");
    secretToolStore(LEGACY, "password", "old-pw");
    SavedLogins logins(settings, store);
    // The migration moves it to a live entry under the stored name, removes both legacy items and
    // logs one line.
    logins.migrate_legacy();
    EXPECT_EQ(logins.accounts(), QStringList{"Bob"});
    EXPECT_EQ(logins.password("bob"), QStringLiteral("old-pw"));
    EXPECT_EQ(secretToolUsernames(LEGACY), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"Bob"});
    EXPECT_EQ(log.text(),
              ":SavedLogins: Moved the saved login to the new credential store entry.\n");
}

TEST_F(SecretServiceTest, ASavedPasswordWinsOverAnotherProgramsItem) {
    // Another program's item with the same two attributes is not replaced by
    // our write; reading must still give what was saved last.
    secretToolStore(LIVE, "bob", "oldpass");
    ASSERT_EQ(failureText(store->write(LIVE, "bob", "newpass")), "");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(secretOf(*store, LIVE, "bob"), "newpass");
    // A single remove leaves no item with that username, so secret-tool's item goes with the
    // store's.
    ASSERT_EQ(failureText(store->remove(LIVE, "bob")), "");
    EXPECT_TRUE(secretToolUsernames(LIVE).empty());
}

TEST_F(SecretServiceTest, TheTestStoreIsKeptApartFromTheLiveOne) {
    Globals values;
    // With a test environment set, openSavedLogins without the second argument gives the test
    // service.
    values.TEST_ENVIRONMENT = TestEnvironment("qa.velmora.test", {}, {}, dir.str());
    setGlobalsForTesting(std::move(values));
    QSettings testSettings(iniPath("test.ini"), QSettings::IniFormat);

    // With true the live store is given even while a test environment is set, as the lookups below
    // show.
    SavedLogins live = openSavedLogins(settings, true);
    SavedLogins test = openSavedLogins(testSettings);
    EXPECT_EQ(test.service().toStdString(), TEST_SERVICE);
    // The test store is not the legacy one, so its migration below leaves the older items where
    // they are.
    EXPECT_FALSE(test.legacy());
    secretToolStore(LEGACY, "username", "old");
    secretToolStore(LEGACY, "password", "old-pw");

    EXPECT_EQ(live.save("bob", "live-pw"), SavedLogins::SAVED);
    EXPECT_EQ(test.save("Bob", "test-pw"), SavedLogins::SAVED);
    EXPECT_EQ(live.password("bob"), QStringLiteral("live-pw"));
    EXPECT_EQ(test.password("bob"), QStringLiteral("test-pw"));
    EXPECT_EQ(toolLookup(LIVE, "bob"), "live-pw");
    EXPECT_EQ(toolLookup(TEST_SERVICE, "Bob"), "test-pw");

    // Migration and forget on the test store touch only the test service: the live entry and both
    // legacy items remain.
    test.migrate_legacy();
    test.forget_all();
    EXPECT_EQ(secretToolUsernames(TEST_SERVICE), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"bob"});
    EXPECT_EQ(secretToolUsernames(LEGACY), (std::vector<std::string>{"password", "username"}));
    EXPECT_EQ(live.accounts(), QStringList{"bob"});

    // Forgetting everything in the live store also removes the older login's items.
    live.forget_all();
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(LEGACY), std::vector<std::string>());
}

TEST_F(SecretServiceTest, ALockedKeyringIsAFailureNotAnEmptyStore) {
    SavedLogins logins(settings, store);
    ASSERT_EQ(logins.save("bob", "pw-bob"), SavedLogins::SAVED);
    ASSERT_EQ(test::lockSecretService(), "");

    // On the locked keyring the read gives nothing and the save fails, each with a log line,
    // rather than acting as an empty store.
    EXPECT_EQ(logins.password("bob"), std::nullopt);
    EXPECT_EQ(logins.save("amy", "pw-amy"), SavedLogins::FAILED);
    EXPECT_EQ(logins.accounts(), QStringList{"bob"});
    logins.forget("bob");
    // The entry stays in the locked keyring, the failure said so, and the
    // name stays listed so that a later forget still reaches it.
    EXPECT_EQ(logins.accounts(), QStringList{"bob"});
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"bob"});

    // One line per failed call; only the first is compared whole, the others carry the store's own
    // text after their prefix.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_EQ(lines[0],
              ":SavedLogins: Could not read the saved password: the keyring that holds the entry "
              "is locked");
    EXPECT_EQ(lines[1].rfind(":SavedLogins: Could not save the login: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(":SavedLogins: Could not delete the saved password: ", 0), 0u)
        << lines[2];
}

// The older single login in a keyring locked after it was open (no
// display, so the forget's one unlock cannot show): its entries stay, and
// the forget says so instead of passing for done.
TEST_F(SecretServiceTest, TheOlderLoginInALockedKeyringIsSaidToStay) {
    // Default globals, so no test environment takes part in the forget.
    setGlobalsForTesting(Globals{});
    secretToolStore(LEGACY, "username", "old");
    secretToolStore(LEGACY, "password", "old-pw");
    ASSERT_EQ(test::lockSecretService(), "");

    // forgetReport gives the exit status and the lines for standard error; status 1 marks that
    // something stayed saved.
    const ForgetReport report = forgetReport(forgetSavedLogins());
    EXPECT_EQ(report.status, 1);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].rfind("Could not remove the older saved login from the system's "
                                    "password store (",
                                    0),
              0u)
        << report.lines[0];
    // Both legacy items are still in the keyring.
    EXPECT_EQ(secretToolUsernames(LEGACY), (std::vector<std::string>{"password", "username"}));
    // Nothing of it in the log: the older login's failures are told only
    // to the caller.
    EXPECT_EQ(log.text(), "");
}

// An item under the launcher's service without a username, which the
// launcher never writes: another program's, perhaps. The forget removes the
// saved logins beside it, leaves it, says so and ends with 1.
TEST_F(SecretServiceTest, AnItemWithoutAUsernameStaysAndIsSaid) {
    setGlobalsForTesting(Globals{});
    // No list names amy, yet the forget removes this entry too, as the empty listing below shows.
    secretToolStore(LIVE, "amy", "unlisted");
    // The note's attributes carry the live service but no username.
    const QStringList note{"service", QString::fromStdString(LIVE), "kind", "note"};
    const ProcessRun stored =
        runProcess("secret-tool", QStringList{"store", "--label=a note"} + note, "a note");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;

    const ForgetReport report = forgetReport(forgetSavedLogins());
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines,
              std::vector<std::string>{
                  "The system's password store holds passwords without a username under "
                  "Velmora; the launcher never saves such a password, so they stay saved: remove "
                  "them there if no other program uses them."});
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    // A lookup by the same attributes still finds the note unchanged.
    const ProcessRun kept = runProcess("secret-tool", QStringList{"lookup"} + note);
    EXPECT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_EQ(kept.output, "a note");
    EXPECT_EQ(log.text(), "");
}

TEST_F(SecretServiceTest, WithoutASecretServiceNothingIsSavedAnywhere) {
    test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS",
                          ("unix:path=" + (dir / "no-bus").string()).c_str());
    SavedLogins logins(settings, store);
    // lastSaveFailure tells the unreachable bus apart as NoStore.
    EXPECT_EQ(logins.save("bob", "pw-bob"), SavedLogins::FAILED);
    EXPECT_EQ(logins.lastSaveFailure(), SavedLogins::SaveFailure::NoStore);
    // Even after a sync no settings file exists, so a failed save adds nothing to the list of
    // accounts.
    settings.sync();
    EXPECT_FALSE(fs::exists(dir / "settings.ini"));
    // A name written straight into the list still gives no password while the store cannot be
    // reached, and the read failure is logged.
    settings.setValue(QString::fromLatin1(SavedLogins::SETTINGS_KEY), QStringList{"amy"});
    EXPECT_EQ(logins.password("amy"), std::nullopt);

    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0].rfind(
                  ":SavedLogins: Could not save the login: cannot reach the Secret Service: ", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(":SavedLogins: Could not read the saved password: cannot reach the "
                             "Secret Service: ",
                             0),
              0u)
        << lines[1];
}

TEST_F(SecretServiceTest, ASentinelPasswordReachesNoLogAndNoFile) {
    // A random 64-bit number keeps the sentinel from turning up anywhere by chance.
    const std::string sentinel =
        "Sentinel-" + std::to_string(QRandomGenerator::global()->generate64()) + "-pw";
    const QStringList arguments{iniPath()};
    // The child gets only the settings path as an argument and the password on standard input, so
    // the password is never on a command line.
    const ProcessRun child =
        runProcess(SAVED_LOGINS_CHILD, arguments, QByteArray::fromStdString(sentinel + "\n"));
    const std::string& output = child.output;
    EXPECT_EQ(child.exitCode, 0) << output;

    // Every path that logs ran.
    for (const char* expected :
         {":SavedLogins: Moved the saved login to the new credential store entry.",
          ":SavedLogins: Could not save the login: the password is longer than 2048 bytes",
          ":SavedLogins: Could not read the saved password: ",
          ":SavedLogins: Could not save the login: ",
          ":SavedLogins: Could not delete the saved password: "})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;

    // The child's whole output, with every log line it wrote, must not hold the password.
    EXPECT_EQ(output.find(sentinel), std::string::npos) << output;
    EXPECT_FALSE(arguments.join(' ').contains(QString::fromStdString(sentinel)));
    ASSERT_TRUE(fs::exists(dir / "settings.ini"));
    int files = 0;
    // Every regular file under the test folder is searched, settings.ini included; at least one
    // must exist so the loop checks something.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(test::readFile(entry.path()).find(sentinel), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 1);
}

TEST_F(SecretServiceTest, ForgetSavedLoginsRunsBeforeAnyQtApplication) {
    // The program as an installer finds it: alone in its folder, with a
    // test environment beside it; the live settings in the user's config.
    TempDir install;
    TempDir config;
    // The program is copied into a folder of its own so that the test-environment.json written
    // beside it is the one it finds.
    const fs::path program = install / "forget_logins_child";
    fs::copy_file(FORGET_LOGINS_CHILD, program);
    install.write("test-environment.json", R"({"domain": "qa.velmora.test"})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME points the child at the config folder, where the live settings file below
    // lies.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.str()));

    QSettings liveSettings(QString::fromStdString((config / "Velmora/Launcher.conf").string()),
                           QSettings::IniFormat);
    QSettings testSettings(
        QString::fromStdString((install / "test-environment-settings.ini").string()),
        QSettings::IniFormat);
    SavedLogins live(liveSettings, store);
    // The test store is built directly with the test service; its settings file sits in the
    // install folder beside the program.
    SavedLogins test(testSettings, store, QString::fromStdString(TEST_SERVICE), false);
    ASSERT_EQ(live.save("amy", "live-amy"), SavedLogins::SAVED);
    ASSERT_EQ(live.save("bob", "live-bob"), SavedLogins::SAVED);
    ASSERT_EQ(test.save("bob", "test-bob"), SavedLogins::SAVED);
    secretToolStore(LEGACY, "username", "old");
    secretToolStore(LEGACY, "password", "old-pw");
    // A legacy item with another username is no part of the older login, and stays.
    secretToolStore(LEGACY, "other", "not the old login");
    // Saved, but no list names them (a list lost or written over).
    secretToolStore(LIVE, "carol", "live-carol");
    secretToolStore(TEST_SERVICE, "dave", "test-dave");
    // Another service's item must stay.
    secretToolStore("Velmora2", "amy", "another program's");
    // Syncing writes the lists to disk so the child sees them.
    liveSettings.sync();
    testSettings.sync();

    const QString programPath = QString::fromStdString(program.string());
    const QStringList option{"--forget-saved-logins"};
    // Exit 0 with no output: everything was removed and nothing stayed to report.
    ProcessRun forget = runProcess(programPath, option, {}, environment);
    EXPECT_EQ(forget.exitCode, 0);
    EXPECT_EQ(forget.output, "");
    // Syncing again reads back what the child wrote before the lists are checked.
    liveSettings.sync();
    testSettings.sync();
    EXPECT_EQ(live.accounts(), QStringList());
    EXPECT_EQ(test.accounts(), QStringList());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(TEST_SERVICE), std::vector<std::string>());
    EXPECT_EQ(secretToolUsernames(LEGACY), std::vector<std::string>{"other"});
    EXPECT_EQ(secretToolUsernames("Velmora2"), std::vector<std::string>{"amy"});

    // Nothing saved: nothing to say either.
    forget = runProcess(programPath, option, {}, environment);
    EXPECT_EQ(forget.exitCode, 0);
    EXPECT_EQ(forget.output, "");

    // Without a test environment the test store is not touched.
    ASSERT_EQ(test.save("bob", "test-bob"), SavedLogins::SAVED);
    ASSERT_EQ(live.save("amy", "live-amy"), SavedLogins::SAVED);
    liveSettings.sync();
    testSettings.sync();
    // Without the test environment file the forget works on the live store alone.
    fs::remove(install / "test-environment.json");
    forget = runProcess(programPath, option, {}, environment);
    EXPECT_EQ(forget.exitCode, 0);
    liveSettings.sync();
    testSettings.sync();
    EXPECT_EQ(live.accounts(), QStringList());
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(test.accounts(), QStringList{"bob"});
    EXPECT_EQ(secretToolUsernames(TEST_SERVICE), std::vector<std::string>{"bob"});
}
