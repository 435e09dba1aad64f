// Pinning the credential-store backend, opening the live or test store and
// forgetting every saved login, with the process's facility. Every test
// starts as the process does (FreshProcess), run alone or with the others.
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/platform/SecretServiceStore.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtWait.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace launcher;
using launcher::test::FakeCredentialStore;
using launcher::test::LogRecorder;
using launcher::test::SettingsHome;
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

// What the process keeps from one test to the next, put back for each:
// nothing pinned, no test environment, and a folder of a user's settings
// of the test's own (SettingsHome).
class FreshProcess {
public:
    FreshProcess() {
        resetCredentialStoreForTesting();
        setGlobalsForTesting(Globals{});
    }
    ~FreshProcess() {
        resetCredentialStoreForTesting();
        setGlobalsForTesting(Globals{});
    }
    FreshProcess(const FreshProcess&) = delete;
    FreshProcess& operator=(const FreshProcess&) = delete;

    TempDir home;

private:
    SettingsHome m_settings{home.path()};
};

template <class Base>
class InAFreshProcess : public Base {
protected:
    FreshProcess process;
    const TempDir& home = process.home;
};

using CredentialBackend = InAFreshProcess<::testing::Test>;
template <class Param>
using CredentialBackendWith = InAFreshProcess<::testing::TestWithParam<Param>>;

// Runs `program` with `home` as its folder of a user's settings, as a new
// process finds it: its standard output, once it ended with 0.
void runWithSettingsHome(const QString& program, const TempDir& home, std::string& output) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.str()));
    child.setProcessEnvironment(environment);
    child.start(program, QStringList());
    ASSERT_TRUE(child.waitForFinished(launcher::test::FAULT_BOUND_MS)) << program.toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << program.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    output = child.readAllStandardOutput().toStdString();
}

// A test environment loaded, and a fake store as the facility's backend:
// the setting of a whole forget.
struct ForgetSetting {
    ForgetSetting() {
        useTestEnvironment(envFolder);
        setCredentialStoreForTesting(store);
    }

    TempDir envFolder;
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
};

class PinnedPlatform : public CredentialBackendWith<Platform> {};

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

TEST_F(CredentialBackend, OnLinuxNothingIsPinnedAndNothingLogged) {
    LogRecorder log;
    Loader loader;
    selectKeyringBackend(Platform::Linux, loader.function());
    selectKeyringBackend();  // this build's own platform
    EXPECT_EQ(loader.calls, 0);
    EXPECT_TRUE(isDefaultBackend(credentialStore()));
    EXPECT_EQ(credentialStore(), credentialStore());
    EXPECT_EQ(log.text(), "");
}

TEST_F(CredentialBackend, ABackendThatFailsToLoadCostsOneLineAndTheDefaultStays) {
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

TEST_F(CredentialBackend, WithoutATestEnvironmentEveryStoreIsTheLiveOne) {
    TempDir dir;
    QSettings settings(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    for (const bool live : {false, true}) {
        const SavedLogins logins = openSavedLogins(settings, live);
        EXPECT_EQ(logins.service(), QStringLiteral("Velmora")) << live;
        EXPECT_TRUE(logins.legacy()) << live;
    }
    EXPECT_EQ(openSavedLogins(settings).service(), QStringLiteral("Velmora"));
}

TEST_F(CredentialBackend, ATestEnvironmentHasItsOwnServiceWithoutTheOldLogin) {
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

TEST_F(CredentialBackend, ForgettingEverythingClearsTheLiveStoreFirstThenTheTestStore) {
    const ForgetSetting setting;
    const TempDir& envFolder = setting.envFolder;
    const std::string testService = "Velmora (TEST qa.velmora.test)";
    FakeCredentialStore* store = setting.store.get();
    store->put("Velmora", "amy", "a");
    store->put("Velmora", "bob", "b");
    store->put("LauncherCredentials", "password", "old");
    store->put(testService, "bob", "t");
    launcherSettings(true)->setValue(SavedLogins::SETTINGS_KEY, QStringList{"amy", "bob"});
    launcherSettings()->setValue(SavedLogins::SETTINGS_KEY, QStringList{"bob"});

    LogRecorder log;
    const LoginsLeftSaved left = forgetSavedLogins();
    // One unlock for every service first, then nothing that prompts.
    const std::vector<Call> unlocks{{Op::Unlock, "Velmora", ""},
                                    {Op::Unlock, "LauncherCredentials", ""},
                                    {Op::Unlock, testService, ""}};
    ASSERT_GE(store->calls.size(), unlocks.size());
    EXPECT_EQ(std::vector<Call>(store->calls.begin(),
                                store->calls.begin() + std::ptrdiff_t(unlocks.size())),
              unlocks);
    EXPECT_EQ(store->callsOf(Op::Unlock), unlocks);
    constexpr CredentialPrompt never = CredentialPrompt::Never;
    EXPECT_EQ(store->callsOf(Op::Remove),
              (std::vector<Call>{{Op::Remove, "Velmora", "amy", never},
                                 {Op::Remove, "Velmora", "bob", never},
                                 {Op::Remove, "LauncherCredentials", "username", never},
                                 {Op::Remove, "LauncherCredentials", "password", never},
                                 {Op::Remove, testService, "bob", never}}));
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(openSavedLogins(*launcherSettings(true), true).accounts(), QStringList());
    EXPECT_EQ(openSavedLogins(*launcherSettings()).accounts(), QStringList());
    EXPECT_TRUE(std::filesystem::exists(home / "Velmora/Launcher.conf"));
    EXPECT_TRUE(std::filesystem::exists(envFolder / "test-environment-settings.ini"));
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(left.confirmedGone);
}

TEST_F(CredentialBackend, TheSettingsFileIsKnownBeforeItIsOpened) {
    const QString file = QString::fromStdString((home / "Velmora/Launcher.conf").string());
    EXPECT_EQ(launcherSettingsFile(true), launcherSettings(true)->fileName());
    EXPECT_EQ(launcherSettingsFile(), file);

    // Where Qt itself puts a user's settings shows only at the first
    // settings object of a process; here FreshProcess chose the folder.
    std::string output;
    ASSERT_NO_FATAL_FAILURE(runWithSettingsHome(SETTINGS_FILE_CHILD, home, output));
    EXPECT_EQ(QString::fromStdString(output), file + "\n" + file + "\n");

    TempDir envFolder;
    useTestEnvironment(envFolder);
    EXPECT_EQ(launcherSettingsFile(), launcherSettings()->fileName());
    EXPECT_EQ(launcherSettingsFile(true), launcherSettings(true)->fileName());
    EXPECT_NE(launcherSettingsFile(), launcherSettingsFile(true));
}

namespace {

// Tells whether anything opened a FIFO for reading: a reader found there
// gets an end of file at once, so that a wrong open cannot hang the test.
// Watches nothing at a place that is no FIFO.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path fifo) : m_fifo(std::move(fifo)) {
        std::error_code error;
        if (std::filesystem::is_fifo(m_fifo, error))
            m_thread = std::thread([this] { watch(); });
    }
    ~FifoWatch() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool opened() const { return m_opened; }

private:
    void watch() {
        while (!m_stop) {
            const int end = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) {
                m_opened = true;
                ::close(end);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::filesystem::path m_fifo;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// A list that is no regular file, made in the place of `file`.
struct NoRegularList {
    const char* name;
    // False when this user cannot make it.
    bool (*make)(const std::filesystem::path& file);
};

void PrintTo(const NoRegularList& c, std::ostream* out) {
    *out << c.name;
}

class ListsNeverOpened : public CredentialBackendWith<NoRegularList> {};

}  // namespace

// The list's place holds no regular file: it is never opened, the store
// tells which logins it holds, and every one of them goes, the older single
// login too. Said only when the store cannot tell.
TEST_P(ListsNeverOpened, TheStoreTellsWhatToForget) {
    const std::filesystem::path file = home / "Velmora/Launcher.conf";
    std::filesystem::create_directories(file.parent_path());
    if (!GetParam().make(file))
        GTEST_SKIP() << "needs the right to make device files";

    auto store = std::make_shared<FakeCredentialStore>();
    setCredentialStoreForTesting(store);
    store->put("Velmora", "player", "p");
    store->put("Velmora", "tester", "t");
    store->put("LauncherCredentials", "password", "old");
    store->put("Mail", "player", "kept");
    LogRecorder log;
    LoginsLeftSaved left;
    {
        const FifoWatch watch(file);
        left = forgetSavedLogins();
        EXPECT_FALSE(watch.opened());
    }
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(left.listUnread, QStringList());
    EXPECT_EQ(left.listReadInPart, QStringList());
    EXPECT_TRUE(left.confirmedGone);
    EXPECT_EQ(store->usernames("Velmora"), std::vector<std::string>());
    EXPECT_EQ(store->usernames("LauncherCredentials"), std::vector<std::string>());
    EXPECT_EQ(store->get("Mail", "player"), "kept");
    EXPECT_EQ(log.text(), "");

    store->put("Velmora", "player", "p");
    store->refuse(Op::List, "no listing");
    {
        const FifoWatch watch(file);
        left = forgetSavedLogins();
        EXPECT_FALSE(watch.opened());
    }
    EXPECT_EQ(left.listUnread, QStringList{QString::fromStdString(file.string())});
    EXPECT_EQ(left.storeUnanswered, std::vector<std::string>{"no listing"});
    EXPECT_FALSE(left.confirmedGone);
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(left.listReadInPart, QStringList());
    EXPECT_EQ(store->usernames("Velmora"), std::vector<std::string>{"player"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               ":SavedLogins: Could not list the saved logins: no listing"});
}

INSTANTIATE_TEST_SUITE_P(
    InItsPlace, ListsNeverOpened,
    ::testing::Values(NoRegularList{"Fifo",
                                    [](const std::filesystem::path& file) {
                                        return ::mkfifo(file.c_str(), 0600) == 0;
                                    }},
                      // A null device of the test's own: a write through a link to the
                      // system's one would replace it for the whole machine.
                      NoRegularList{
                          "LinkToADevice",
                          [](const std::filesystem::path& file) {
                              const std::filesystem::path device = file.parent_path() / "null";
                              if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
                                  return false;
                              std::filesystem::create_symlink(device, file);
                              return true;
                          }},
                      NoRegularList{"Folder",
                                    [](const std::filesystem::path& file) {
                                        return std::filesystem::create_directory(file);
                                    }},
                      // What stat says of a place it cannot reach (a folder on the way
                      // that cannot be searched says so too), where Qt sees no file.
                      NoRegularList{"LinkThatLoops",
                                    [](const std::filesystem::path& file) {
                                        std::filesystem::create_symlink(file.filename(), file);
                                        return true;
                                    }}),
    [](const ::testing::TestParamInfo<NoRegularList>& info) { return info.param.name; });

// The store is asked to unlock once, first; an unlock that fails (no prompt
// could be shown, the store went away) stops nothing after it.
TEST_F(CredentialBackend, AnUnlockThatFailsStopsNothing) {
    auto store = std::make_shared<FakeCredentialStore>();
    setCredentialStoreForTesting(store);
    store->put("Velmora", "amy", "a");
    store->refuse(Op::Unlock, "no prompt");
    LogRecorder log;
    const LoginsLeftSaved left = forgetSavedLogins();
    ASSERT_FALSE(store->calls.empty());
    EXPECT_EQ(store->calls.front(), (Call{Op::Unlock, "Velmora", ""}));
    EXPECT_EQ(store->usernames("Velmora"), std::vector<std::string>());
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(left.passwordsUnnamed, 0u);
    EXPECT_TRUE(left.confirmedGone);
    EXPECT_EQ(log.text(), "");
}

// Entries that the store holds and does not name are told, for each store.
TEST_F(CredentialBackend, EntriesTheStoreDoesNotNameAreCounted) {
    TempDir envFolder;
    useTestEnvironment(envFolder);
    auto store = std::make_shared<FakeCredentialStore>();
    setCredentialStoreForTesting(store);
    store->unnamed["Velmora"] = 2;
    store->unnamed["Velmora (TEST qa.velmora.test)"] = 1;
    store->unnamed["Velmora2"] = 5;
    const LoginsLeftSaved left = forgetSavedLogins();
    EXPECT_EQ(left.passwordsUnnamed, 3u);
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_FALSE(left.confirmedGone);
}

// A list reached through a link to a regular file is that file: read, and
// its logins forgotten, though the store cannot say what it holds.
TEST_F(CredentialBackend, AListBehindALinkIsRead) {
    const std::filesystem::path target =
        home.write("elsewhere.conf", "[logins]\naccounts=player\n");
    const std::filesystem::path file = home / "Velmora/Launcher.conf";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(target, file);

    auto store = std::make_shared<FakeCredentialStore>();
    setCredentialStoreForTesting(store);
    store->put("Velmora", "player", "p");
    store->refuse(Op::List, "no listing");
    const LoginsLeftSaved left = forgetSavedLogins();
    EXPECT_EQ(left.listUnread, QStringList());
    EXPECT_EQ(left.listReadInPart, QStringList());
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(store->usernames("Velmora"), std::vector<std::string>());
    EXPECT_TRUE(std::filesystem::is_symlink(file));
}

// A list that its reader may not open is unread, not read in part: nothing
// that it lists was reached. Root opens any file, so the reading runs as an
// unprivileged user, in a child.
TEST_F(CredentialBackend, AListItsReaderMayNotOpenIsUnread) {
    if (::geteuid() == 0 && !::getpwnam("nobody"))
        GTEST_SKIP() << "as root this needs the user nobody to read as";
    // Searchable by anyone, so that only the file itself is closed.
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    const std::filesystem::path file =
        home.write("Velmora/Launcher.conf", "[logins]\naccounts=player\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);

    std::string output;
    ASSERT_NO_FATAL_FAILURE(runWithSettingsHome(FORGET_UNPRIVILEGED_CHILD, home, output));
    EXPECT_EQ(output, ":SavedLogins: Could not list the saved logins: no listing\nunread: " +
                          file.string() + "\nin part: \n");
}

namespace {

const std::string LIVE = "Velmora";
const std::string LEGACY = "LauncherCredentials";
const std::string TEST_SERVICE = "Velmora (TEST qa.velmora.test)";

std::string unansweredLine(const std::string& reason) {
    return "The system's password store could not be asked (" + reason +
           "); passwords saved there may stay.";
}
std::string stayedLine(const std::string& names) {
    return "Could not remove the saved password of " + names +
           " from the system's password store; those logins stay saved.";
}
const std::string HIDDEN_LINE =
    "The system's password store is locked and does not say which logins some of its saved "
    "passwords belong to; they stay saved until it is unlocked and --forget-saved-logins is run "
    "again.";
std::string withoutUsernameLine(const std::string& services) {
    return "The system's password store holds passwords without a username under " + services +
           "; the launcher never saves such a password, so they stay saved: remove them there if "
           "no other program uses them.";
}
std::string olderLoginLine(const std::string& reason) {
    return "Could not remove the older saved login from the system's password store (" + reason +
           "); it stays saved.";
}
// "%s" stands for the list's settings file.
const std::string UNREAD_LINE =
    "Could not read the list of saved logins in %s; the logins listed there stay saved.";
const std::string READ_IN_PART_LINE =
    "Could not read the whole list of saved logins in %s; the logins listed there may stay saved.";

std::string told(std::string line, const QString& file) {
    if (const auto at = line.find("%s"); at != std::string::npos)
        line.replace(at, 2, file.toStdString());
    return line;
}

// What becomes of a list of saved logins, in its settings file, before the
// forget.
using ListChange = void (*)(const std::filesystem::path& file);

void putFolder(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
}

void addLineQtCannotParse(const std::filesystem::path& file) {
    const std::string written = test::readFile(file);
    ASSERT_NE(written, "");
    test::writeFile(file, written + "no equals sign\n");
}

// One way the forget can end, over a store that holds, with a test
// environment loaded: the live list's amy and the unlisted bob, the older
// single login, the test list's dave and the unlisted erin.
struct Outcome {
    std::string name;
    std::function<void(FakeCredentialStore&)> setUp;
    int status;
    // "%s" stands for the settings file of the list that `liveList` or
    // `testList` changed.
    std::vector<std::string> lines;
    ListChange liveList = nullptr;
    ListChange testList = nullptr;
};

void PrintTo(const Outcome& c, std::ostream* out) {
    *out << c.name;
}

// Every call for `service` fails with `text`.
void failService(FakeCredentialStore& store, const std::string& service, const std::string& text) {
    store.failure = [service, text](const Call& call) -> std::optional<std::string> {
        if (call.service == service)
            return text;
        return std::nullopt;
    };
}

std::vector<Outcome> outcomes() {
    std::vector<Outcome> rows{
        {"EverythingConfirmedGone", [](FakeCredentialStore&) {}, 0, {}},
        {"NothingSaved",
         [](FakeCredentialStore& store) {
             for (const std::string& service : {LIVE, LEGACY, TEST_SERVICE}) {
                 for (const std::string& name : store.usernames(service))
                     store.erase(service, name);
             }
         },
         0,
         {}},
        // Not there is gone: only a removal that failed keeps it.
        {"HalfOfTheOlderLoginNeverThere",
         [](FakeCredentialStore& store) { store.erase(LEGACY, "password"); },
         0,
         {}},
        {"NoStoreAtAll",
         [](FakeCredentialStore& store) {
             store.unreachable = true;
             store.failure = [](const Call&) { return std::optional<std::string>("no bus"); };
         },
         1,
         {unansweredLine("no bus"), stayedLine("amy, dave")}},
        // Each reason is told, in one line.
        {"EachStoreUnreachableItsOwnWay",
         [](FakeCredentialStore& store) {
             store.unreachable = true;
             store.failure = [](const Call& call) -> std::optional<std::string> {
                 if (call.service == TEST_SERVICE)
                     return "the daemon ended";
                 return "no bus";
             };
         },
         1,
         {unansweredLine("no bus; the daemon ended"), stayedLine("amy, dave")}},
        {"OlderLoginUnreachable",
         [](FakeCredentialStore& store) {
             store.unreachable = true;
             failService(store, LEGACY, "no bus");
         },
         1,
         {unansweredLine("no bus")}},
        {"BothStoresHoldEntriesWithoutAUsername",
         [](FakeCredentialStore& store) {
             store.withoutUsername[LIVE] = 2;
             store.withoutUsername[TEST_SERVICE] = 1;
         },
         1,
         {withoutUsernameLine(LIVE + ", " + TEST_SERVICE)}},
        {"OlderLoginEntryStays",
         [](FakeCredentialStore& store) {
             store.refuse(Op::Remove, "Cannot delete a locked item", "password");
         },
         1,
         {olderLoginLine("Cannot delete a locked item")}},
    };
    struct Store {
        const char* name;
        std::string service;
        const char* listed;
        const char* unlisted;
    };
    for (const Store& s :
         {Store{"Live", LIVE, "amy", "bob"}, Store{"Test", TEST_SERVICE, "dave", "erin"}}) {
        const std::string service = s.service;
        const std::string unlisted = s.unlisted;
        rows.push_back({std::string(s.name) + "StoreUnreachable",
                        [service](FakeCredentialStore& store) {
                            store.unreachable = true;
                            failService(store, service, "no bus");
                        },
                        1,
                        {unansweredLine("no bus"), stayedLine(s.listed)}});
        // The store goes away once it has told what it holds.
        rows.push_back({std::string(s.name) + "StoreGoneInTheMiddle",
                        [service](FakeCredentialStore& store) {
                            auto listed = std::make_shared<bool>(false);
                            store.failure =
                                [service, listed](const Call& call) -> std::optional<std::string> {
                                if (call.service != service)
                                    return std::nullopt;
                                if (*listed)
                                    return "ServiceUnknown";
                                *listed = call.op == Op::List;
                                return std::nullopt;
                            };
                        },
                        1,
                        {unansweredLine("ServiceUnknown"), stayedLine(unlisted)}});
        rows.push_back({std::string(s.name) + "StoreHidesEntries",
                        [service](FakeCredentialStore& store) { store.unnamed[service] = 2; },
                        1,
                        {HIDDEN_LINE}});
        // Where the store hides entries, the list is the only guide to
        // them: one that could not be read, or not in full, is told too.
        const bool live = service == LIVE;
        rows.push_back({std::string(s.name) + "StoreHidesEntriesAndItsListIsAFolder",
                        [service](FakeCredentialStore& store) { store.unnamed[service] = 2; },
                        1,
                        {UNREAD_LINE, HIDDEN_LINE},
                        live ? putFolder : nullptr,
                        live ? nullptr : putFolder});
        rows.push_back({std::string(s.name) + "StoreHidesEntriesAndItsListIsDamaged",
                        [service](FakeCredentialStore& store) { store.unnamed[service] = 2; },
                        1,
                        {READ_IN_PART_LINE, HIDDEN_LINE},
                        live ? addLineQtCannotParse : nullptr,
                        live ? nullptr : addLineQtCannotParse});
        // Another program's item under the service, perhaps: neither
        // removed on a guess nor passed over as gone.
        rows.push_back(
            {std::string(s.name) + "StoreHoldsAnEntryWithoutAUsername",
             [service](FakeCredentialStore& store) { store.withoutUsername[service] = 1; },
             1,
             {withoutUsernameLine(service)}});
        rows.push_back({std::string(s.name) + "NameStays",
                        [unlisted](FakeCredentialStore& store) {
                            store.refuse(Op::Remove, "refused", unlisted);
                        },
                        1,
                        {stayedLine(unlisted)}});
    }
    return rows;
}

class ForgetOutcomes : public CredentialBackendWith<Outcome> {};

}  // namespace

// The option's status is 0 only when, for every service it clears (the
// live one, the older login's, the test one), the store answered and
// confirmed that nothing of the launcher's is left; every other outcome is
// 1, with a line that says what may stay and why.
TEST_P(ForgetOutcomes, StatusZeroOnlyOnTheStoresWordForEveryService) {
    const ForgetSetting setting;
    FakeCredentialStore* store = setting.store.get();
    store->put(LIVE, "amy", "a");
    store->put(LIVE, "bob", "b");
    store->put(LEGACY, "username", "carol");
    store->put(LEGACY, "password", "old");
    store->put(TEST_SERVICE, "dave", "d");
    store->put(TEST_SERVICE, "erin", "e");
    store->put("Mail", "amy", "another program's");
    launcherSettings(true)->setValue(SavedLogins::SETTINGS_KEY, QStringList{"amy"});
    launcherSettings()->setValue(SavedLogins::SETTINGS_KEY, QStringList{"dave"});
    QString changedList;
    for (const bool live : {true, false}) {
        if (const ListChange change = live ? GetParam().liveList : GetParam().testList) {
            changedList = launcherSettingsFile(live);
            ASSERT_NO_FATAL_FAILURE(change(changedList.toStdString()));
        }
    }
    GetParam().setUp(*store);

    const ForgetReport report = forgetReport(forgetSavedLogins());
    EXPECT_EQ(report.status, GetParam().status);
    std::vector<std::string> lines;
    for (const std::string& line : GetParam().lines)
        lines.push_back(told(line, changedList));
    EXPECT_EQ(report.lines, lines);
    EXPECT_EQ(store->get("Mail", "amy"), "another program's");
    if (GetParam().status == 0) {
        for (const std::string& service : {LIVE, LEGACY, TEST_SERVICE})
            EXPECT_EQ(store->usernames(service), std::vector<std::string>()) << service;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ForgetOutcomes, ::testing::ValuesIn(outcomes()),
                         [](const ::testing::TestParamInfo<Outcome>& info) {
                             return info.param.name;
                         });

// The report alone, over outcomes that a forget does not give today: a
// status 1 is never silent, and a line is never told beside a 0.
TEST(ForgetReport, NeitherASilentFailureNorASuccessWithALine) {
    LoginsLeftSaved unconfirmed;
    ForgetReport report = forgetReport(unconfirmed);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines,
              std::vector<std::string>{"The system's password store did not confirm that the saved "
                                       "passwords are gone; they may stay."});

    LoginsLeftSaved confirmedButUnread;
    confirmedButUnread.confirmedGone = true;
    confirmedButUnread.listUnread = QStringList{"/a/list\n"};
    report = forgetReport(confirmedButUnread);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.lines,
              std::vector<std::string>{"Could not read the list of saved logins in /a/list\\n; "
                                       "the logins listed there stay saved."});
}
