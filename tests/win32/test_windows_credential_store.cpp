// The Credential Manager backend on Windows (run under wine64 here). Every
// test uses a service name of its own and removes what it wrote.
#include "launcher/platform/WindowsCredentialStore.h"

#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using launcher::CredentialError;
using launcher::CredentialListing;
using launcher::CredentialRead;
using launcher::CredentialStatus;
using launcher::CredentialStore;
using launcher::platform::WindowsCredentialStore;

namespace {

std::string serviceFor(const char* test) {
    // wine gives out the same few process ids again and again: the time
    // keeps a failed run's leftovers out of the next one.
    return std::string("VelmoraTest ") + test + " " + std::to_string(GetCurrentProcessId()) + "." +
           std::to_string(GetTickCount64());
}

std::optional<std::string> secretOf(CredentialStore& store, const std::string& service,
                                    const std::string& username) {
    const CredentialRead read = store.read(service, username);
    if (!read) {
        ADD_FAILURE() << "reading " << username << ": " << read.error().message;
        return std::nullopt;
    }
    return read.value();
}

std::string failureText(const CredentialStatus& status) {
    return status ? status->message : std::string();
}

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

struct CredFreeDeleter {
    void operator()(PCREDENTIALW* list) const { CredFree(list); }
};

// The (target name, user name) of every generic credential whose target
// begins with "<service>:", as the Credential Manager lists them.
std::vector<std::pair<std::string, std::string>> listed(const std::string& service) {
    const std::wstring filter = WindowsCredentialStore::targetName(service, "*");
    DWORD count = 0;
    PCREDENTIALW* raw = nullptr;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!CredEnumerateW(filter.c_str(), 0, &count, &raw)) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
        return entries;
    }
    const std::unique_ptr<PCREDENTIALW, CredFreeDeleter> list(raw);
    for (DWORD i = 0; i < count; ++i) {
        if (list.get()[i]->Type == CRED_TYPE_GENERIC)
            entries.emplace_back(narrow(list.get()[i]->TargetName),
                                 list.get()[i]->UserName ? narrow(list.get()[i]->UserName) : "");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST(WindowsCredentialStore, TargetNamesJoinServiceAndUsername) {
    EXPECT_EQ(WindowsCredentialStore::targetName("Velmora", "bob"), L"Velmora:bob");
    EXPECT_EQ(WindowsCredentialStore::targetName("Velmora (TEST qa.velmora.test)", "a:b"),
              L"Velmora (TEST qa.velmora.test):a:b");
    EXPECT_EQ(WindowsCredentialStore::targetName("LauncherCredentials", "名前"),
              L"LauncherCredentials:\u540d\u524d");
}

TEST(WindowsCredentialStore, WritesReadsReplacesAndDeletes) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("round trip");
    std::string longSecret;
    while (longSecret.size() + 3 <= CredentialStore::MAX_SECRET_BYTES)
        longSecret += "пä";
    const std::vector<std::string> names = {
        "bob",
        "a:b",
        "dom\\user",
        "*",
        "?",
        "bob@example.com",
        "名前",
        "x y",
        "%s%n",
        "quote\"'`",
        // Windows takes targets of up to 32767 characters; wine keeps each
        // credential under a registry key, whose name ends at 255.
        std::string(200, 'n'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(secretOf(store, service, name), std::nullopt);
        const CredentialStatus missing = store.remove(service, name);
        ASSERT_TRUE(missing);
        EXPECT_TRUE(missing->notFound()) << missing->message;
        EXPECT_EQ(failureText(store.write(service, name, "first " + name)), "");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(secretOf(store, service, name), "first " + name);
        EXPECT_EQ(failureText(store.write(service, name, longSecret)), "");
        EXPECT_EQ(secretOf(store, service, name), longSecret);
    }
    std::vector<std::string> users;
    for (const auto& [target, user] : listed(service)) {
        EXPECT_EQ(target, service + ":" + user);
        users.push_back(user);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, sorted);
    for (const std::string& name : names)
        EXPECT_EQ(failureText(store.remove(service, name)), "") << name;
    EXPECT_TRUE(listed(service).empty());

    // A service name with ":" could not be told apart from a username.
    EXPECT_NE(failureText(store.write("Velmora:x", "bob", "pw")), "");
}

TEST(WindowsCredentialStore, UsernamesThatDifferOnlyInCaseShareOneEntry) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("case");
    EXPECT_TRUE(store.sameEntry(service, "bob", "BOB"));
    EXPECT_TRUE(store.sameEntry(service, "Bob", "bOB"));
    EXPECT_FALSE(store.sameEntry(service, "bob", "bob@dev"));
    EXPECT_FALSE(store.sameEntry(service, "bob", "bobby"));

    EXPECT_EQ(failureText(store.write(service, "bob", "old")), "");
    EXPECT_EQ(secretOf(store, service, "BOB"), "old");
    EXPECT_EQ(failureText(store.write(service, "Bob", "new")), "");
    EXPECT_EQ(listed(service).size(), 1u);
    EXPECT_EQ(secretOf(store, service, "bob"), "new");
    EXPECT_EQ(failureText(store.remove(service, "BOB")), "");
    EXPECT_TRUE(listed(service).empty());
}

// What saving "Bob@test" does with "bob" and "BOB" saved: write the new name,
// then delete each variant unless the store keeps it in the same entry.
TEST(WindowsCredentialStore, SavingACaseVariantKeepsTheNewPassword) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("save");
    ASSERT_EQ(failureText(store.write(service, "bob", "old")), "");
    ASSERT_EQ(failureText(store.write(service, "bob@dev", "older")), "");

    ASSERT_EQ(failureText(store.write(service, "Bob", "fresh")), "");
    for (const char* variant : {"bob", "BOB", "bob@dev"}) {
        if (!store.sameEntry(service, variant, "Bob")) {
            EXPECT_EQ(failureText(store.remove(service, variant)), "") << variant;
        }
    }
    EXPECT_EQ(secretOf(store, service, "Bob"), "fresh");
    EXPECT_EQ(listed(service).size(), 1u);

    // Deleting the variants regardless, as a store that tells case apart
    // allows, would have taken the new password with them.
    ASSERT_EQ(failureText(store.remove(service, "bob")), "");
    EXPECT_EQ(secretOf(store, service, "Bob"), std::nullopt);
}

// What the uninstaller's forget asks: the usernames of one service, as the
// store spells them, and nothing of a service whose name merely begins the
// same way or differs in case only after its end.
TEST(WindowsCredentialStore, ListsTheUsernamesOfOneServiceOnly) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("list");
    const CredentialListing none = store.list(service);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none.value().names.empty());

    const std::vector<std::string> names = {"bob", "a:b", "*", "名前", "x y"};
    for (const std::string& name : names)
        ASSERT_EQ(failureText(store.write(service, name, "pw")), "") << name;
    const std::vector<std::string> others = {service + " (TEST qa.velmora.test)", service + "2",
                                             service.substr(0, service.size() - 1)};
    for (const std::string& other : others)
        ASSERT_EQ(failureText(store.write(other, "carol", "pw")), "") << other;
    // Another program's credential of another type, under a target of the
    // same form: no saved login of ours.
    std::wstring target = WindowsCredentialStore::targetName(service, "domain user");
    CREDENTIALW foreign{};
    foreign.Type = CRED_TYPE_DOMAIN_PASSWORD;
    foreign.TargetName = target.data();
    std::wstring domainUser = L"domain\\user";
    foreign.UserName = domainUser.data();
    foreign.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&foreign, 0)) << GetLastError();

    const CredentialListing listed = store.list(service);
    ASSERT_TRUE(listed) << listed.error().message;
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed.value().names, sorted);

    // What the forget does with it: nothing of the service is left, every
    // other service keeps its entry.
    for (const std::string& name : listed.value().names)
        EXPECT_EQ(failureText(store.remove(service, name)), "") << name;
    EXPECT_TRUE(store.list(service).value().names.empty());
    for (const std::string& other : others) {
        EXPECT_EQ(store.list(other).value().names, std::vector<std::string>{"carol"}) << other;
        EXPECT_EQ(failureText(store.remove(other, "carol")), "") << other;
    }
    CredDeleteW(target.c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0);

    // A service name with ":" could not be told apart from a username.
    EXPECT_FALSE(store.list("Velmora:x"));
}

// An entry of the service that another tool wrote with a name the launcher
// never saves (empty: the target "<service>:" alone) is listed, and removed
// as listed. (Over-long names cannot be made here: wine keeps each
// credential under a registry key, whose name has at most 255 characters.)
TEST(WindowsCredentialStore, ListsAndRemovesAnEmptyUsername) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("foreign names");
    std::wstring target = WindowsCredentialStore::targetName(service, std::string());
    std::wstring user = L"another tool";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
    ASSERT_EQ(failureText(store.write(service, "bob", "pw")), "");

    const CredentialListing listed = store.list(service);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed.value().names, (std::vector<std::string>{"", "bob"}));
    for (const std::string& name : listed.value().names)
        EXPECT_EQ(failureText(store.remove(service, name)), "") << name;
    EXPECT_TRUE(store.list(service).value().names.empty());
}

// A case variant written later shares the entry: the listing names that
// entry once, and removing the name it gives removes it.
TEST(WindowsCredentialStore, ListsACaseVariantOnce) {
    WindowsCredentialStore store;
    const std::string service = serviceFor("list case");
    ASSERT_EQ(failureText(store.write(service, "Bob", "old")), "");
    ASSERT_EQ(failureText(store.write(service, "BOB", "new")), "");
    const CredentialListing listed = store.list(service);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed.value().names.size(), 1u);
    EXPECT_EQ(failureText(store.remove(service, listed.value().names.front())), "");
    EXPECT_TRUE(store.list(service).value().names.empty());
}
