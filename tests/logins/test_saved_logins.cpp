// The saved-login store over a real settings file and an in-memory
// credential store (case-telling or case-folding, with chosen failures).
#include "launcher/logins/SavedLogins.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace launcher;
using launcher::test::FakeCredentialStore;
using launcher::test::LogRecorder;
using launcher::test::TempDir;
namespace fs = std::filesystem;
using Op = FakeCredentialStore::Op;
using Call = FakeCredentialStore::Call;

namespace {

const std::string LIVE = "Velmora";
const std::string LEGACY = "LauncherCredentials";
constexpr CredentialPrompt NEVER = CredentialPrompt::Never;
const QString KEY = QString::fromLatin1(SavedLogins::SETTINGS_KEY);

std::optional<QString> q(const char* text) {
    return QString::fromUtf8(text);
}

class SavedLoginsTest : public ::testing::Test {
protected:
    explicit SavedLoginsTest(bool foldsCase = false)
        : store(std::make_shared<FakeCredentialStore>(foldsCase)),
          settings(std::make_unique<QSettings>(iniPath(), QSettings::IniFormat)),
          logins(*settings, store) {}

    QString iniPath() const { return QString::fromStdString((dir / "settings.ini").string()); }

    // The list as another reader of the settings file sees it.
    QStringList storedList() const {
        settings->sync();
        return SavedLogins(*std::make_unique<QSettings>(iniPath(), QSettings::IniFormat), store)
            .accounts();
    }

    void seedList(const QVariant& value) {
        settings->setValue(KEY, value);
        settings->sync();
    }

    // Saved logins with their passwords, most recent last.
    void seedLogins(const std::vector<std::string>& names) {
        QStringList list;
        for (const std::string& name : names) {
            store->put(LIVE, name, "pw-" + name);
            list.prepend(QString::fromStdString(name));
        }
        seedList(list);
    }

    TempDir dir;
    std::shared_ptr<FakeCredentialStore> store;
    std::unique_ptr<QSettings> settings;
    SavedLogins logins;
    LogRecorder log;
};

class CaseFoldingStoreTest : public SavedLoginsTest {
protected:
    CaseFoldingStoreTest() : SavedLoginsTest(true) {}
};

}  // namespace

TEST(AccountUsername, StripsSelectorsAndBlanksAsTheTableSays) {
    struct Case {
        const char* typed;
        const char* plain;
        const char* editing;
    };
    const Case cases[] = {
        {"  Bob\t", "Bob", "Bob"},
        {"Bob@test", "Bob", "Bob"},
        {"Bob@dev", "Bob", "Bob"},
        {" Bob@dev ", "Bob", "Bob"},
        {"Bob@te", "Bob@te", "Bob"},
        {"Bob@t", "Bob@t", "Bob"},
        {"Bob@d", "Bob@d", "Bob"},
        {"Bob@", "Bob@", "Bob"},
        {"Bob@Test", "Bob@Test", "Bob@Test"},
        {"Bob@DEV", "Bob@DEV", "Bob@DEV"},
        {"Bob@tests", "Bob@tests", "Bob@tests"},
        {"Bob@devs", "Bob@devs", "Bob@devs"},
        {"@test", "@test", "@test"},
        {"@", "@", "@"},
        {"a@b@dev", "a@b", "a@b"},
        {"bob@example.com", "bob@example.com", "bob@example.com"},
        {"bob@example.com@test", "bob@example.com", "bob@example.com"},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(account_username(typed), QString::fromUtf8(c.plain)) << c.typed;
        EXPECT_EQ(account_username(typed, false), QString::fromUtf8(c.plain)) << c.typed;
        EXPECT_EQ(account_username(typed, true), QString::fromUtf8(c.editing)) << c.typed;
    }
}

TEST_F(SavedLoginsTest, ReadsTheStoredListAndDropsWhatIsNoName) {
    struct Case {
        const char* what;
        std::optional<QVariant> stored;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {}},
        {"an empty text", QVariant(QString()), {}},
        {"a lone text", QVariant(QStringLiteral("Bob")), {"Bob"}},
        {"an empty list", QVariant(QStringList()), {}},
        {"a list of one", QVariant(QStringList{"Bob"}), {"Bob"}},
        {"blank entries", QVariant(QStringList{"", "Bob", " \t"}), {"Bob"}},
        {"order kept", QVariant(QStringList{"zed", "Al", "bob"}), {"zed", "Al", "bob"}},
        {"case duplicates kept", QVariant(QStringList{"bob", "BOB"}), {"bob", "BOB"}},
        {"non-text items",
         QVariant(QVariantList{QStringLiteral("Bob"), QByteArray("raw"),
                               QVariant(QStringList{"inner"}), QVariantMap{{"k", 1}},
                               QStringLiteral("Al")}),
         {"Bob", "Al"}},
        {"a map", QVariant(QVariantMap{{"Bob", 1}}), {}},
        {"bytes", QVariant(QByteArray("Bob")), {}},
    };
    for (const Case& c : cases) {
        settings->remove(KEY);
        if (c.stored)
            seedList(*c.stored);
        // Through the INI file, as the next start of the launcher reads it.
        EXPECT_EQ(storedList(), c.expected) << c.what;
        EXPECT_EQ(logins.accounts(), c.expected) << c.what;
    }
    EXPECT_TRUE(store->calls.empty());
}

TEST_F(SavedLoginsTest, FindsByWholeNameFirstThenWithoutSelector) {
    seedList(QStringList{"Alice", "bob"});
    EXPECT_EQ(logins.find("BOB@test"), q("bob"));
    EXPECT_EQ(logins.find("  alice "), q("Alice"));
    EXPECT_EQ(logins.find("carol"), std::nullopt);
    EXPECT_EQ(logins.find(""), std::nullopt);

    // An older list may hold a name with its selector.
    seedList(QStringList{"x@dev", "X"});
    EXPECT_EQ(logins.find("x"), q("X"));
    EXPECT_EQ(logins.find("x@dev"), q("X"));
    EXPECT_EQ(logins.find("x@te"), std::nullopt);
    EXPECT_EQ(logins.find("x@te", true), q("X"));

    // An e-mail address is an account of its own.
    seedList(QStringList{"bob@example.com"});
    EXPECT_EQ(logins.find("BOB@EXAMPLE.COM"), q("bob@example.com"));
    EXPECT_EQ(logins.find("bob"), std::nullopt);
    EXPECT_EQ(logins.last(), q("bob@example.com"));
    EXPECT_TRUE(store->calls.empty());
}

TEST_F(SavedLoginsTest, SavesFiveMostRecentFirstAndTheSixthIsFull) {
    EXPECT_EQ(logins.last(), std::nullopt);
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        EXPECT_FALSE(logins.is_full());
        EXPECT_EQ(logins.save(name, QStringLiteral("pw-") + name), SavedLogins::SAVED);
    }
    EXPECT_TRUE(logins.is_full());
    EXPECT_EQ(storedList(), (QStringList{"e", "d", "c", "b", "a"}));
    EXPECT_EQ(logins.last(), q("e"));

    store->calls.clear();
    EXPECT_EQ(logins.save("f", "pw-f"), SavedLogins::FULL);
    EXPECT_TRUE(store->callsOf(Op::Write).empty());
    EXPECT_EQ(store->get(LIVE, "f"), std::nullopt);
    EXPECT_EQ(storedList(), (QStringList{"e", "d", "c", "b", "a"}));

    // A saved account under another case or with a selector is saved again,
    // full or not, and moves to the front.
    EXPECT_EQ(logins.save("C@test", "new-c"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"C", "e", "d", "b", "a"}));
    EXPECT_EQ(logins.password("c"), q("new-c"));
    EXPECT_EQ(store->get(LIVE, "c"), std::nullopt);
    EXPECT_EQ(logins.save("a", "new-a"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"a", "C", "e", "d", "b"}));
    EXPECT_EQ(store->size(), 5u);
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, SavingAVariantReplacesEveryCaseVariantOfTheAccount) {
    seedLogins({"zed", "bob", "BOB", "amy"});  // list: amy, BOB, bob, zed
    EXPECT_EQ(logins.save("Bob@test", "fresh"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"Bob", "amy", "zed"}));
    EXPECT_EQ(store->usernames(LIVE), (std::vector<std::string>{"Bob", "amy", "zed"}));
    EXPECT_EQ(store->get(LIVE, "Bob"), "fresh");
    EXPECT_EQ(store->callsOf(Op::Remove),
              (std::vector<Call>{{Op::Remove, LIVE, "BOB"}, {Op::Remove, LIVE, "bob"}}));
}

TEST_F(SavedLoginsTest, SavingUnderTheExactSavedNameDeletesNothing) {
    seedLogins({"bob", "amy"});
    EXPECT_EQ(logins.save("bob", "fresh"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"bob", "amy"}));
    EXPECT_EQ(store->get(LIVE, "bob"), "fresh");
    EXPECT_TRUE(store->callsOf(Op::Remove).empty());
}

TEST_F(CaseFoldingStoreTest, SavingKeepsThePasswordWhenTheStoreFoldsCase) {
    // One entry for bob/BOB in a store that folds case; "bob@dev" is a
    // separate entry of the same account from an older list.
    store->put(LIVE, "bob", "old");
    store->put(LIVE, "bob@dev", "older");
    store->put(LIVE, "amy", "pw-amy");
    seedList(QStringList{"bob", "amy", "BOB", "bob@dev"});

    EXPECT_EQ(logins.save("Bob@test", "fresh"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"Bob", "amy"}));
    EXPECT_EQ(logins.password("bob"), q("fresh"));
    EXPECT_EQ(logins.password("BOB@dev"), q("fresh"));
    // Only the variant that is an entry of its own was deleted.
    EXPECT_EQ(store->callsOf(Op::Remove), (std::vector<Call>{{Op::Remove, LIVE, "bob@dev"}}));
    EXPECT_EQ(store->usernames(LIVE), (std::vector<std::string>{"amy", "Bob"}));

    // Forgetting still removes the one entry.
    logins.forget("bOb");
    EXPECT_EQ(storedList(), (QStringList{"amy"}));
    EXPECT_EQ(store->get(LIVE, "bob"), std::nullopt);
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, AFailedWriteChangesNothing) {
    seedLogins({"amy", "bob"});
    store->refuse(Op::Write, "the keyring is locked");
    EXPECT_EQ(logins.save("BOB@test", "fresh"), SavedLogins::FAILED);
    EXPECT_EQ(logins.save("carol", "pw"), SavedLogins::FAILED);
    EXPECT_EQ(storedList(), (QStringList{"bob", "amy"}));
    EXPECT_EQ(store->get(LIVE, "bob"), "pw-bob");
    EXPECT_TRUE(store->callsOf(Op::Remove).empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               ":SavedLogins: Could not save the login: the keyring is locked",
                               ":SavedLogins: Could not save the login: the keyring is locked"}));
}

// A password whose name is not in the list on disk would never be offered
// nor forgotten: a list that cannot be written fails the save and takes
// the password back out, unless the list names that entry already. A
// forget says that it could not write the list.
TEST_F(SavedLoginsTest, AListThatCannotBeWrittenFailsTheSaveAndIsToldByAForget) {
    fs::create_directories(dir / "home");
    const QString path = QString::fromStdString((dir / "home" / "settings.ini").string());
    QSettings home(path, QSettings::IniFormat);
    SavedLogins saved(home, store);
    store->put(LIVE, "amy", "pw-amy");
    store->put(LIVE, "bob", "pw-bob");
    home.setValue(KEY, QStringList{"bob", "amy"});
    home.sync();
    // From now on no write of the settings file can succeed.
    fs::rename(dir / "home", dir / "home-before");
    dir.write("home", "");
    store->calls.clear();

    EXPECT_EQ(saved.save("carol", "pw-carol"), SavedLogins::FAILED);
    EXPECT_EQ(store->get(LIVE, "carol"), std::nullopt);
    // Another spelling of a saved account: its own entry goes, the old one
    // stays with its name.
    EXPECT_EQ(saved.save("Bob@test", "fresh"), SavedLogins::FAILED);
    EXPECT_EQ(store->get(LIVE, "Bob"), std::nullopt);
    EXPECT_EQ(store->get(LIVE, "bob"), "pw-bob");
    // The listed entry itself keeps the password just written.
    EXPECT_EQ(saved.save("bob", "newer"), SavedLogins::FAILED);
    EXPECT_EQ(store->get(LIVE, "bob"), "newer");

    EXPECT_EQ(saved.accounts(), (QStringList{"bob", "amy"}));
    EXPECT_EQ(store->callsOf(Op::Remove),
              (std::vector<Call>{{Op::Remove, LIVE, "carol"}, {Op::Remove, LIVE, "Bob"}}));
    const std::string line =
        ":SavedLogins: Could not save the login: the list of saved logins "
        "could not be written to " +
        path.toStdString();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line, line}));

    // A forget takes the password out and says that the list still names it.
    log.clear();
    const SavedLogins::Forgotten amy = saved.forget("amy");
    EXPECT_FALSE(amy.listWritten);
    EXPECT_EQ(amy.passwordStayed, QStringList());
    EXPECT_EQ(store->get(LIVE, "amy"), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               ":SavedLogins: Could not forget the login: the list of saved "
                               "logins could not be written to " +
                               path.toStdString()});
}

// Each write of the list is judged by itself: Qt keeps a settings object's
// first error for good, and after a file it could not parse it records no
// write error at all.
TEST_F(SavedLoginsTest, EachWriteOfTheListIsJudgedByItself) {
    const fs::path home = dir / "home";
    const fs::path file = home / "settings.ini";
    const QString path = QString::fromStdString(file.string());
    const auto listOnDisk = [&] {
        return SavedLogins(*std::make_unique<QSettings>(path, QSettings::IniFormat), store)
            .accounts();
    };

    // A file Qt cannot parse but can write: the save writes it anew.
    dir.write("home/settings.ini", "[broken\n");
    {
        QSettings settings(path, QSettings::IniFormat);
        ASSERT_EQ(settings.status(), QSettings::FormatError);
        SavedLogins saved(settings, store);
        EXPECT_EQ(saved.save("amy", "pw-amy"), SavedLogins::SAVED);
    }
    EXPECT_EQ(listOnDisk(), QStringList{"amy"});

    // Such a file that cannot be written, not even by root: the save fails.
    dir.write("home/settings.ini", "[broken\n");
    {
        QSettings settings(path, QSettings::IniFormat);
        ASSERT_EQ(settings.status(), QSettings::FormatError);
        SavedLogins saved(settings, store);
        const launcher::test::ReadOnlyFolder readOnly(home);
        ASSERT_EQ(readOnly.error(), "");
        EXPECT_EQ(saved.save("bob", "pw-bob"), SavedLogins::FAILED);
        EXPECT_EQ(saved.lastSaveFailure(), SavedLogins::SaveFailure::ListNotWritten);
        EXPECT_EQ(store->get(LIVE, "bob"), std::nullopt);
    }
    EXPECT_EQ(listOnDisk(), QStringList{});

    // A write that failed once fails no later one.
    fs::remove(file);
    QSettings settings(path, QSettings::IniFormat);
    SavedLogins saved(settings, store);
    fs::rename(home, dir / "home-before");
    dir.write("home", "");
    EXPECT_EQ(saved.save("carol", "pw-carol"), SavedLogins::FAILED);
    fs::remove(home);
    fs::rename(dir / "home-before", home);
    EXPECT_EQ(saved.save("dan", "pw-dan"), SavedLogins::SAVED);
    EXPECT_EQ(saved.lastSaveFailure(), std::nullopt);
    EXPECT_EQ(listOnDisk(), QStringList{"dan"});
    EXPECT_EQ(store->get(LIVE, "dan"), "pw-dan");
}

// The live store also reads Qt's fallback files: one that cannot be read
// (a folder in its place) says nothing of the launcher's own file, which a
// save and a forget write as ever.
TEST_F(SavedLoginsTest, AFallbackFileInTheWayFailsNoWriteOfTheList) {
    fs::create_directories(dir / "system" / "Velmora.conf");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((dir / "user").string()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       QString::fromStdString((dir / "system").string()));
    QSettings live(QSettings::NativeFormat, QSettings::UserScope, "Velmora", "Launcher");
    ASSERT_EQ(live.status(), QSettings::AccessError);
    EXPECT_EQ(ownFileStatus(live), QSettings::NoError);

    SavedLogins saved(live, store);
    EXPECT_EQ(saved.save("amy", "pw-amy"), SavedLogins::SAVED);
    const fs::path file = dir / "user" / "Velmora" / "Launcher.conf";
    EXPECT_EQ(launcher::test::readFile(file), "[logins]\naccounts=amy\n");
    EXPECT_TRUE(saved.forget("amy").listWritten);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(launcher::test::readFile(file), "[logins]\naccounts=@Invalid()\n");
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, InputsTheStoreCannotHoldAnswerFailed) {
    seedLogins({"amy"});
    const std::string longName(CredentialStore::MAX_NAME_BYTES + 1, 'n');
    const QString longPassword(CredentialStore::MAX_SECRET_BYTES + 1, QLatin1Char('p'));
    EXPECT_EQ(logins.save("  ", "pw"), SavedLogins::FAILED);
    EXPECT_EQ(logins.save(QString::fromStdString(longName), "pw"), SavedLogins::FAILED);
    EXPECT_EQ(logins.save("bob", longPassword), SavedLogins::FAILED);
    EXPECT_EQ(storedList(), (QStringList{"amy"}));
    EXPECT_EQ(store->size(), 1u);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  ":SavedLogins: Could not save the login: the username is empty",
                  ":SavedLogins: Could not save the login: the username is longer than 512 bytes",
                  ":SavedLogins: Could not save the login: the password is longer than 2048 "
                  "bytes"}));
}

TEST_F(SavedLoginsTest, SpecialCharactersInUsernamesAreKeptExactly) {
    // Characters that the settings file or a credential store might treat
    // specially: separators, escapes, wildcards, a leading "@".
    const QStringList names{QStringLiteral("dom\\user"), QStringLiteral("a:b, c"),
                            QStringLiteral("@Invalid()"), QStringLiteral("%s \"'`*?"),
                            QStringLiteral("名前")};
    for (const QString& name : names)
        EXPECT_EQ(logins.save(name, QStringLiteral("pw ") + name), SavedLogins::SAVED);
    const QStringList newestFirst(names.rbegin(), names.rend());
    EXPECT_EQ(storedList(), newestFirst);
    for (const QString& name : names) {
        EXPECT_EQ(logins.find(name), name);
        EXPECT_EQ(logins.password(name), QStringLiteral("pw ") + name);
        EXPECT_EQ(store->get(LIVE, name.toStdString()), ("pw " + name).toStdString());
    }
    logins.forget_all();
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(storedList(), QStringList());
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, PasswordAsksTheStoreOnlyForASavedName) {
    seedLogins({"bob"});
    store->put(LIVE, "amy", "stray");  // an entry without a list entry
    seedList(QStringList{"bob", "carol"});

    EXPECT_EQ(logins.password("amy"), std::nullopt);
    EXPECT_TRUE(store->calls.empty());
    EXPECT_EQ(logins.password("BOB@dev"), q("pw-bob"));
    EXPECT_EQ(store->calls, (std::vector<Call>{{Op::Read, LIVE, "bob"}}));
    EXPECT_EQ(logins.password("carol"), std::nullopt);  // saved, entry missing
    EXPECT_EQ(log.text(), "");

    store->failure = [](const Call&) { return std::optional<std::string>("no bus"); };
    EXPECT_EQ(logins.password("bob"), std::nullopt);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{":SavedLogins: Could not read the saved password: no bus"}));
}

TEST_F(SavedLoginsTest, ForgetRemovesEveryVariantOfTheAccount) {
    seedLogins({"zed", "bob@test", "amy", "BOB", "bob"});  // bob, BOB, amy, bob@test, zed
    logins.forget("Bob@dev");
    EXPECT_EQ(storedList(), (QStringList{"amy", "zed"}));
    EXPECT_EQ(store->callsOf(Op::Remove), (std::vector<Call>{{Op::Remove, LIVE, "bob"},
                                                             {Op::Remove, LIVE, "BOB"},
                                                             {Op::Remove, LIVE, "bob@test"}}));
    EXPECT_EQ(store->usernames(LIVE), (std::vector<std::string>{"amy", "zed"}));

    store->calls.clear();
    logins.forget("nobody");
    EXPECT_EQ(storedList(), (QStringList{"amy", "zed"}));
    EXPECT_TRUE(store->calls.empty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, ForgetPassesOverStoreFailures) {
    seedLogins({"zed", "amy"});
    seedList(QStringList{"amy", "ghost", "zed"});  // ghost has no entry
    store->failure = [](const Call& call) -> std::optional<std::string> {
        if (call.username == "zed")
            return "access denied\nforged line";
        return std::nullopt;
    };
    EXPECT_EQ(logins.forget("ghost").passwordStayed, QStringList());
    const SavedLogins::Forgotten zed = logins.forget("zed");
    EXPECT_EQ(zed.passwordStayed, QStringList{"zed"});
    EXPECT_TRUE(zed.listWritten);
    // A password the store kept keeps its name, so that it can be reached.
    EXPECT_EQ(storedList(), (QStringList{"amy", "zed"}));
    // The failure's text cannot start a line of its own.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            ":SavedLogins: Could not delete the saved password: access denied\\nforged line"}));

    store->failure = nullptr;
    logins.forget_all();
    EXPECT_EQ(storedList(), QStringList());
    EXPECT_EQ(store->size(), 0u);
}

// Each name whose password stayed is told once, though every variant of
// an account is tried again for each of its listed spellings.
TEST_F(SavedLoginsTest, ForgetAllTellsEachPasswordThatStayedOnce) {
    seedLogins({"amy", "Amy", "bob"});
    store->failure = [](const Call& call) -> std::optional<std::string> {
        if (call.op == Op::Remove && call.username != "bob")
            return "refused";
        return std::nullopt;
    };
    const SavedLogins::LeftSaved left = logins.forget_all();
    EXPECT_EQ(left.passwordStayed, (QStringList{"Amy", "amy"}));
    EXPECT_TRUE(left.storeAsked);
    EXPECT_FALSE(left.confirmedGone);
    EXPECT_EQ(storedList(), (QStringList{"Amy", "amy"}));
    EXPECT_EQ(store->usernames(LIVE), (std::vector<std::string>{"Amy", "amy"}));
    // Once per removal tried: the store's own listing tries none again.
    const std::vector<Call> removals = store->callsOf(Op::Remove);
    EXPECT_EQ(std::count_if(removals.begin(), removals.end(),
                            [](const Call& call) { return call.service == LIVE; }),
              5);
    EXPECT_EQ(log.lines().size(), 4u) << log.text();
}

// The list is only one guide: whatever the store holds under the service
// goes too (a list lost, cut short or damaged), and nothing of another
// service, nor the older login's entries beyond its two.
TEST_F(SavedLoginsTest, ForgetAllAlsoForgetsWhatOnlyTheStoreHolds) {
    store->put(LEGACY, "other", "kept");
    for (const char* other : {"Velmora (TEST qa.velmora.test)", "Velmora2", "velmora", "Mail"})
        store->put(other, "carol", "kept");

    using List = SavedLogins::ListAfterForget;
    for (const List list : {List::Rewritten, List::Kept}) {
        SCOPED_TRACE(list == List::Kept ? "kept" : "rewritten");
        store->put(LIVE, "amy", "a");
        store->put(LIVE, "carol", "c");
        store->put(LIVE, "Bob@dev", "b");
        store->put(LEGACY, "username", "old");
        store->put(LEGACY, "password", "old-pw");
        seedList(QStringList{"ghost", "amy"});  // ghost was never stored

        const SavedLogins::LeftSaved left = logins.forget_all(list);
        EXPECT_EQ(left.passwordStayed, QStringList());
        EXPECT_TRUE(left.storeAsked);
        EXPECT_TRUE(left.confirmedGone);
        EXPECT_EQ(left.storeUnanswered, std::nullopt);
        EXPECT_EQ(left.olderLoginStayed, std::nullopt);
        EXPECT_EQ(store->usernames(LIVE), std::vector<std::string>());
        EXPECT_EQ(store->usernames(LEGACY), std::vector<std::string>{"other"});
        EXPECT_EQ(store->size(), 5u);
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(storedList(), list == List::Kept ? (QStringList{"ghost", "amy"}) : QStringList());
    }
}

TEST_F(SavedLoginsTest, ForgetAllTellsWhatTheStoreKeeps) {
    seedLogins({"amy"});
    store->put(LIVE, "carol", "c");
    store->put(LIVE, "dave", "d");
    store->refuse(Op::Remove, "refused", "carol");
    const SavedLogins::LeftSaved left = logins.forget_all();
    EXPECT_EQ(left.passwordStayed, QStringList{"carol"});
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(store->usernames(LIVE), std::vector<std::string>{"carol"});
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{":SavedLogins: Could not delete the saved password: refused"}));
    // The name is not listed: the next forget reaches it through the store.
    EXPECT_EQ(storedList(), QStringList());
}

// A removal that tells of no such entry while the store keeps it: the
// store's last word decides, not what the removals said.
TEST_F(SavedLoginsTest, ForgetAllBelievesTheStoresLastListing) {
    seedLogins({"amy"});
    store->put(LIVE, "carol", "c");
    store->missingOnFailure = true;
    store->refuse(Op::Remove, "locked");
    const SavedLogins::LeftSaved left = logins.forget_all();
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(left.passwordStayed, (QStringList{"amy", "carol"}));
    EXPECT_EQ(log.text(), "");
}

// A store that cannot tell which logins it holds: the list is all there is
// to go by, and each of its passwords that stayed is told, also when the
// list is kept as it was.
TEST_F(SavedLoginsTest, WithoutTheStoresListingTheListAloneDecides) {
    for (const auto list :
         {SavedLogins::ListAfterForget::Rewritten, SavedLogins::ListAfterForget::Kept}) {
        SCOPED_TRACE(list == SavedLogins::ListAfterForget::Kept ? "kept" : "rewritten");
        store = std::make_shared<FakeCredentialStore>();
        SavedLogins logins(*settings, store);
        seedLogins({"zed", "amy"});
        store->put(LIVE, "carol", "c");
        store->put(LEGACY, "username", "old");
        store->put(LEGACY, "password", "old-pw");
        store->failure = [](const Call& call) -> std::optional<std::string> {
            if (call.op == Op::List)
                return "no listing";
            if (call.op == Op::Remove && call.username == "zed")
                return "refused";
            return std::nullopt;
        };
        log.clear();
        const SavedLogins::LeftSaved left = logins.forget_all(list);
        EXPECT_FALSE(left.storeAsked);
        EXPECT_EQ(left.storeUnanswered, "no listing");
        EXPECT_FALSE(left.confirmedGone);
        EXPECT_EQ(left.passwordStayed, QStringList{"zed"});
        EXPECT_EQ(store->usernames(LIVE), (std::vector<std::string>{"carol", "zed"}));
        // The older single login needs no listing: its two entries go.
        EXPECT_EQ(store->usernames(LEGACY), std::vector<std::string>());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   ":SavedLogins: Could not delete the saved password: refused",
                                   ":SavedLogins: Could not list the saved logins: no listing"}));
        EXPECT_EQ(storedList(), list == SavedLogins::ListAfterForget::Kept
                                    ? (QStringList{"amy", "zed"})
                                    : QStringList{"zed"});
    }
}

// A listing that fails after the removals: what the removals told stays
// the answer.
TEST_F(SavedLoginsTest, ALastListingThatFailsKeepsWhatTheRemovalsTold) {
    seedLogins({"amy"});
    store->put(LIVE, "carol", "c");
    int listings = 0;
    store->failure = [&listings](const Call& call) -> std::optional<std::string> {
        if (call.op == Op::List && ++listings == 2)
            return "gone away";
        if (call.op == Op::Remove && call.username != "carol")
            return "refused";
        return std::nullopt;
    };
    const SavedLogins::LeftSaved left = logins.forget_all(SavedLogins::ListAfterForget::Kept);
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(left.storeUnanswered, "gone away");
    EXPECT_FALSE(left.confirmedGone);
    EXPECT_EQ(left.passwordStayed, QStringList{"amy"});
    EXPECT_EQ(store->usernames(LIVE), std::vector<std::string>{"amy"});
}

// A keyring loaded locked from disk finds its entries but hides their
// names: the removals of the listed logins fail, and a last listing that
// names nothing must not pass for an empty store.
TEST_F(SavedLoginsTest, EntriesTheStoreHidesAreNeitherGoneNorForgotten) {
    using List = SavedLogins::ListAfterForget;
    for (const List list : {List::Rewritten, List::Kept}) {
        SCOPED_TRACE(list == List::Kept ? "kept" : "rewritten");
        store = std::make_shared<FakeCredentialStore>();
        SavedLogins logins(*settings, store);
        // The keyring names none of its three entries, the two listed
        // logins' among them.
        seedList(QStringList{"player", "tester"});
        store->unnamed[LIVE] = 3;
        store->failure = [](const Call& call) -> std::optional<std::string> {
            if (call.op == Op::Remove && call.service == LIVE)
                return "Cannot delete a locked item";
            return std::nullopt;
        };
        log.clear();
        const SavedLogins::LeftSaved left = logins.forget_all(list);
        EXPECT_TRUE(left.storeAsked);
        EXPECT_EQ(left.passwordStayed, (QStringList{"player", "tester"}));
        EXPECT_EQ(left.passwordsUnnamed, 3u);
        EXPECT_EQ(storedList(), (QStringList{"player", "tester"}));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>(
                      2,
                      ":SavedLogins: Could not delete the saved password: Cannot delete a "
                      "locked item"));
    }

    // Without a list: only the store's count tells that something stays.
    store = std::make_shared<FakeCredentialStore>();
    store->unnamed[LIVE] = 3;
    const SavedLogins::LeftSaved stored =
        SavedLogins::forget_stored(*store, QString::fromStdString(LIVE), true);
    EXPECT_TRUE(stored.storeAsked);
    EXPECT_EQ(stored.passwordStayed, QStringList());
    EXPECT_EQ(stored.passwordsUnnamed, 3u);
}

// Hidden entries beside named ones: a named login whose removal failed
// stays told even when the last listing, which cannot name everything,
// does not name it; one the store still names is told as well.
TEST_F(SavedLoginsTest, AFailureIsOverOnlyWhenTheStoreNamesAllItHolds) {
    seedLogins({"amy"});
    store->put(LIVE, "carol", "c");
    store->unnamed[LIVE] = 1;
    int listings = 0;
    store->failure = [&](const Call& call) -> std::optional<std::string> {
        // The second listing hides amy, whose entry stays.
        if (call.op == Op::List && ++listings == 2) {
            store->erase(LIVE, "amy");
            store->unnamed[LIVE] = 2;
        }
        if (call.op == Op::Remove)
            return "locked";
        return std::nullopt;
    };
    const SavedLogins::LeftSaved left = logins.forget_all();
    EXPECT_EQ(left.passwordStayed, (QStringList{"amy", "carol"}));
    EXPECT_EQ(left.passwordsUnnamed, 2u);

    // The store then names everything it holds: a failed name it does not
    // name is gone after all.
    store->put(LIVE, "amy", "a");
    store->unnamed.clear();
    store->failure = [&](const Call& call) -> std::optional<std::string> {
        if (call.op == Op::Remove && call.username == "amy") {
            store->erase(LIVE, "amy");  // went anyway
            return "timed out";
        }
        return std::nullopt;
    };
    const SavedLogins::LeftSaved after = logins.forget_all();
    EXPECT_EQ(after.passwordStayed, QStringList());
    EXPECT_EQ(after.passwordsUnnamed, 0u);
}

// The uninstaller's forget asks once to unlock, before it (forgetSavedLogins);
// nothing in the forget itself prompts, however many entries there are.
TEST_F(SavedLoginsTest, ForgetAllNeverPrompts) {
    seedLogins({"zed", "amy"});
    store->put(LIVE, "carol", "c");
    store->put(LEGACY, "username", "old");
    store->refuse(Op::Remove, "locked", "zed");
    logins.forget_all();
    const std::vector<Call> removals = store->callsOf(Op::Remove);
    EXPECT_EQ(removals.size(), 5u);
    for (const Call& call : removals)
        EXPECT_EQ(call.prompt, NEVER) << call.username;
    EXPECT_TRUE(store->callsOf(Op::Unlock).empty());
    EXPECT_EQ(SavedLogins::forgetServices(QString::fromStdString(LIVE), true),
              (std::vector<std::string>{LIVE, LEGACY}));
    EXPECT_EQ(SavedLogins::forgetServices("Velmora (TEST qa.velmora.test)", false),
              std::vector<std::string>{"Velmora (TEST qa.velmora.test)"});

    // A single forget (the drop-down's) may ask the player.
    seedLogins({"bob"});
    store->calls.clear();
    logins.forget("bob");
    EXPECT_EQ(store->callsOf(Op::Remove), (std::vector<Call>{{Op::Remove, LIVE, "bob"}}));
}

// Names that the launcher never writes, stored by another tool under its
// service: the store lists them, and they are removed as it names them.
TEST_F(SavedLoginsTest, ForgetAllRemovesNamesTheLauncherWouldNotSave) {
    const std::string longName(CredentialStore::MAX_NAME_BYTES + 100, 'x');
    seedLogins({"amy"});
    store->put(LIVE, "", "blank");
    store->put(LIVE, longName, "long");
    const SavedLogins::LeftSaved left = logins.forget_all();
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(store->usernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(log.text(), "");
    // What would name another entry in the system's calls stays refused,
    // before the store is reached.
    store->calls.clear();
    for (const std::string& name : {std::string("bob\0x", 5), std::string("\xff")}) {
        const CredentialStatus refused = store->remove(LIVE, name);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->notFound());
    }
    EXPECT_TRUE(store->calls.empty());
}

TEST_F(SavedLoginsTest, ForgetStoredNeedsNoList) {
    store->put(LIVE, "amy", "a");
    store->put(LEGACY, "username", "old");
    store->put(LEGACY, "password", "old-pw");
    const std::string test = "Velmora (TEST qa.velmora.test)";
    store->put(test, "bob", "b");

    SavedLogins::LeftSaved left =
        SavedLogins::forget_stored(*store, QString::fromStdString(test), false);
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(store->size(), 3u);

    left = SavedLogins::forget_stored(*store, QString::fromStdString(LIVE), true);
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_FALSE(fs::exists(dir / "settings.ini"));

    store->put(LIVE, "amy", "a");
    store->unreachable = true;
    store->failure = [](const Call&) { return std::optional<std::string>("no bus"); };
    left = SavedLogins::forget_stored(*store, QString::fromStdString(LIVE), true);
    EXPECT_FALSE(left.storeAsked);
    EXPECT_EQ(left.passwordStayed, QStringList());
    // The older login's removals could not reach the store either: no word
    // of them beyond that.
    EXPECT_EQ(left.storeUnanswered, "no bus");
    EXPECT_EQ(left.olderLoginStayed, std::nullopt);
    EXPECT_FALSE(left.confirmedGone);
}

TEST_F(SavedLoginsTest, ForgetAllClearsTheListThePasswordsAndTheOldLogin) {
    seedLogins({"zed", "bob", "BOB", "amy"});
    store->put(LEGACY, "username", "old");
    store->put(LEGACY, "password", "old-pw");
    store->put("Velmora (TEST qa.velmora.test)", "bob", "test-pw");
    logins.forget_all();
    EXPECT_EQ(storedList(), QStringList());
    EXPECT_EQ(store->usernames(LIVE), std::vector<std::string>());
    EXPECT_EQ(store->usernames(LEGACY), std::vector<std::string>());
    EXPECT_EQ(store->get("Velmora (TEST qa.velmora.test)", "bob"), "test-pw");
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, ForgetAllOnNothingSavedWritesNoSettingsButClearsTheOldLogin) {
    store->failure = [](const Call& call) -> std::optional<std::string> {
        if (call.username == "username")
            return "refused";
        return std::nullopt;
    };
    store->put(LEGACY, "password", "old-pw");
    const SavedLogins::LeftSaved left = logins.forget_all();
    // Told to the caller, never logged.
    EXPECT_EQ(left.olderLoginStayed, "refused");
    EXPECT_FALSE(left.confirmedGone);
    EXPECT_FALSE(settings->contains(KEY));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini"));
    EXPECT_EQ(store->callsOf(Op::Remove),
              (std::vector<Call>{{Op::Remove, LEGACY, "username", NEVER},
                                 {Op::Remove, LEGACY, "password", NEVER}}));
    EXPECT_EQ(store->get(LEGACY, "password"), std::nullopt);
    EXPECT_EQ(log.text(), "");

    // A store without the older login leaves it alone: it only asks what
    // its own service holds.
    store->calls.clear();
    const std::string test = "Velmora (TEST qa.velmora.test)";
    SavedLogins testLogins(*settings, store, QString::fromStdString(test), false);
    EXPECT_TRUE(testLogins.forget_all().confirmedGone);
    testLogins.migrate_legacy();
    EXPECT_EQ(store->calls, (std::vector<Call>{{Op::List, test, ""}, {Op::List, test, ""}}));
}

TEST_F(SavedLoginsTest, MovesTheOldSingleLoginOver) {
    seedLogins({"amy"});
    store->put(LEGACY, "username", " Bob ");
    store->put(LEGACY, "password", "old-pw");
    logins.migrate_legacy();
    EXPECT_EQ(storedList(), (QStringList{"Bob", "amy"}));
    EXPECT_EQ(logins.password("bob"), q("old-pw"));
    EXPECT_EQ(store->usernames(LEGACY), std::vector<std::string>());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               ":SavedLogins: Moved the saved login to the new credential store "
                               "entry."}));

    // Once moved, nothing is left to do and nothing is logged.
    log.clear();
    logins.migrate_legacy();
    EXPECT_EQ(log.text(), "");
}

TEST_F(SavedLoginsTest, MigrationCasesFollowTheRules) {
    const char* MOVED = ":SavedLogins: Moved the saved login to the new credential store entry.";
    struct Case {
        const char* what;
        std::optional<std::string> user;
        std::optional<std::string> pass;
        std::vector<std::string> saved;  // most recent last
        QStringList listAfter;
        bool legacyLeft;
        std::vector<std::string> logLines;
    };
    const std::vector<Case> cases = {
        {"nothing there", {}, {}, {"amy"}, {"amy"}, false, {}},
        {"password only", {}, "pw", {"amy"}, {"amy"}, false, {MOVED}},
        {"username only", "bob", {}, {"amy"}, {"amy"}, false, {MOVED}},
        {"empty password", "bob", "", {"amy"}, {"amy"}, false, {MOVED}},
        {"already saved", "BOB@test", "old", {"bob", "amy"}, {"amy", "bob"}, false, {MOVED}},
        {"list full", "bob", "pw", {"a", "b", "c", "d", "e"}, {"e", "d", "c", "b", "a"}, true, {}},
    };
    for (const Case& c : cases) {
        store = std::make_shared<FakeCredentialStore>();
        SavedLogins logins(*settings, store);
        settings->remove(KEY);
        seedLogins(c.saved);
        if (c.user)
            store->put(LEGACY, "username", *c.user);
        if (c.pass)
            store->put(LEGACY, "password", *c.pass);
        log.clear();
        logins.migrate_legacy();
        EXPECT_EQ(storedList(), c.listAfter) << c.what;
        EXPECT_EQ(!store->usernames(LEGACY).empty(), c.legacyLeft) << c.what;
        EXPECT_EQ(log.lines(), c.logLines) << c.what;
        if (std::string(c.what) == "already saved") {
            EXPECT_EQ(store->get(LIVE, "bob"), "pw-bob");
        }
    }
}

TEST_F(SavedLoginsTest, MigrationStopsAtAFailureAndTriesAgainLater) {
    store->put(LEGACY, "username", "bob");
    store->put(LEGACY, "password", "old-pw");
    store->refuse(Op::Read, "locked", "password");
    logins.migrate_legacy();
    EXPECT_TRUE(store->callsOf(Op::Remove).empty());
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{":SavedLogins: Could not read the old saved login: locked"}));

    log.clear();
    store->refuse(Op::Write, "refused");
    logins.migrate_legacy();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{":SavedLogins: Could not save the login: refused"}));
    EXPECT_EQ(store->usernames(LEGACY), (std::vector<std::string>{"password", "username"}));
    EXPECT_EQ(storedList(), QStringList());

    log.clear();
    store->failure = nullptr;
    logins.migrate_legacy();
    EXPECT_EQ(storedList(), (QStringList{"bob"}));
    EXPECT_EQ(store->usernames(LEGACY), std::vector<std::string>());
}

TEST_F(SavedLoginsTest, ABadListLosesNoSavedLogin) {
    // Non-text items and blanks are not logins; the names around them stay.
    store->put(LIVE, "bob", "pw-bob");
    store->put(LIVE, "amy", "pw-amy");
    seedList(QVariantList{QStringLiteral("bob"), 42, QString(), QStringLiteral("amy")});
    EXPECT_EQ(logins.save("carol", "pw-carol"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"carol", "bob", "amy"}));
    EXPECT_EQ(logins.password("amy"), q("pw-amy"));

    // A value that is no list at all counts as nothing saved.
    seedList(QVariantMap{{"bob", 1}});
    EXPECT_FALSE(logins.is_full());
    EXPECT_EQ(logins.save("dan", "pw-dan"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"dan"}));

    // More names than fit (an edited file) are all kept.
    seedList(QStringList{"a", "b", "c", "d", "e", "f"});
    EXPECT_TRUE(logins.is_full());
    EXPECT_EQ(logins.save("g", "pw"), SavedLogins::FULL);
    EXPECT_EQ(logins.save("F", "pw"), SavedLogins::SAVED);
    EXPECT_EQ(storedList(), (QStringList{"F", "a", "b", "c", "d", "e"}));
}
