// The macOS Keychain backend, the real KeychainStore_mac.cpp, over the
// stand-in of Core Foundation and the Security framework (keychainstandin/):
// its items lie in a keychain in memory that each test fills and reads
// directly. Every test also checks that the store released every Core
// Foundation object it was given or made. The saved logins' forget runs
// over it as the uninstaller runs it on macOS.
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/KeychainStore.h"
#include "tests/logins/keychainstandin/KeychainStandIn.h"
#include "tests/support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using keychainstandin::Call;
using keychainstandin::Item;
using keychainstandin::Refusal;
using launcher::CredentialError;
using launcher::SavedLogins;
using launcher::platform::KeychainStore;
using launcher::test::LogRecorder;

namespace keychainstandin {

// Found by gtest through argument-dependent lookup, since it sits in Item's namespace, so a failed
// comparison of items prints service, account (or "<no account>" when the optional is empty),
// label and only the byte count of the data.
void PrintTo(const Item& item, std::ostream* out) {
    *out << "{" << item.service << ", " << item.account.value_or("<no account>") << ", "
         << item.label << ", " << item.data.size() << " bytes}";
}

}  // namespace keychainstandin

namespace {

using Names = std::vector<std::string>;

// The service the tests write, list and forget under. NEIGHBOURS below reuse its usernames under
// other services, one ("velmora") differing only in letter case and one ("Velmora2") by a trailing
// character, so any match that is not exact shows as a changed neighbour.
constexpr const char* SERVICE = "Velmora";

// Entries of other services, some under the same usernames as ours.
const std::vector<Item> NEIGHBOURS = {
    {"Velmora (TEST qa.velmora.test)", "bob", "Velmora (TEST qa.velmora.test): bob", "t-bob"},
    {"Velmora2", "bob", "Velmora2: bob", "2-bob"},
    {"Velmora2", "dave", "Velmora2: dave", "2-dave"},
    {"velmora", "erin", "velmora: erin", "lower-erin"},
    {"LauncherCredentials", "username", "LauncherCredentials: username", "bob"},
    {"LauncherCredentials", "password", "LauncherCredentials: password", "old"},
    {"MailHelper", "bob", "mail for bob", "mail"},
    {"Unnamed helper", std::nullopt, "no account", "x"},
};

// The expected remainder of a forget that also clears the older single login: every item whose
// service is SavedLogins::LEGACY_SERVICE is dropped, the others keep their order.
std::vector<Item> withoutTheOlderLogin(std::vector<Item> items) {
    std::erase_if(items,
                  [](const Item& item) { return item.service == SavedLogins::LEGACY_SERVICE; });
    return items;
}

// Puts the items in this order; comparisons against NEIGHBOURS later expect
// keychainstandin::items() to give them back in the same order.
void putAll(const std::vector<Item>& items) {
    for (const Item& item : items)
        keychainstandin::put(item);
}

// The keychain's items of `service`, or with `of` false those of every
// other service.
std::vector<Item> itemsOf(const std::string& service, bool of = true) {
    std::vector<Item> found;
    for (const Item& item : keychainstandin::items()) {
        // Equality with `of` picks the items of `service` when `of` is true and every other item
        // when it is false, keeping keychain order; e.g. itemsOf("Velmora2") gives bob, then dave.
        if ((item.service == service) == of)
            found.push_back(item);
    }
    return found;
}

std::vector<Item> itemsNotOf(const std::string& service) {
    return itemsOf(service, false);
}

// SetUp empties the keychain so no test sees another's items. `store` is a member, alive until
// after TearDown, so a zero count there also means the store holds no Core Foundation object
// between its calls, besides those the test's own helpers made and released.
class Keychain : public ::testing::Test {
protected:
    void SetUp() override { keychainstandin::clear(); }
    void TearDown() override { EXPECT_EQ(keychainstandin::liveObjects(), 0); }

    KeychainStore store;
};

using KeychainEntries = Keychain;
using KeychainList = Keychain;
using KeychainForget = Keychain;

}  // namespace

TEST_F(KeychainEntries, WriteReadReplaceAndRemoveOneEntryOfMany) {
    putAll(NEIGHBOURS);
    // write returns an empty optional on success; each new entry gets the label "service:
    // username".
    ASSERT_EQ(store.write(SERVICE, "bob", "s3cret"), std::nullopt);
    ASSERT_EQ(store.write(SERVICE, "alice", "hers"), std::nullopt);
    EXPECT_EQ(itemsOf(SERVICE), (std::vector<Item>{{SERVICE, "bob", "Velmora: bob", "s3cret"},
                                                   {SERVICE, "alice", "Velmora: alice", "hers"}}));

    auto read = store.read(SERVICE, "bob");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), "s3cret");

    // A second write replaces the secret of that entry alone.
    ASSERT_EQ(store.write(SERVICE, "bob", "n\u20acw"), std::nullopt);
    // bob still comes before alice, so the second write changed that item's data in place rather
    // than removing it and adding it again behind alice.
    EXPECT_EQ(itemsOf(SERVICE), (std::vector<Item>{{SERVICE, "bob", "Velmora: bob", "n\u20acw"},
                                                   {SERVICE, "alice", "Velmora: alice", "hers"}}));
    read = store.read(SERVICE, "bob");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), "n\u20acw");

    // Names match exactly: another service or another letter case is no entry.
    for (const auto& [service, username] : std::vector<std::pair<std::string, std::string>>{
             {SERVICE, "carol"}, {SERVICE, "Bob"}, {"velmora", "bob"}, {"Velmora2", "alice"}}) {
        // A read succeeds with an empty value when no entry matches; a failed read would be an
        // error instead, which the ASSERT_TRUE tells apart.
        read = store.read(service, username);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read.value(), std::nullopt) << service << " / " << username;
    }

    ASSERT_EQ(store.remove(SERVICE, "bob"), std::nullopt);
    read = store.read(SERVICE, "bob");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), std::nullopt);
    // Removing what is already gone is not a success: it gives an error whose notFound() is true,
    // so a caller can tell "was never there" from "removed".
    const auto again = store.remove(SERVICE, "bob");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->notFound()) << again->message;
    EXPECT_EQ(itemsOf(SERVICE), (std::vector<Item>{{SERVICE, "alice", "Velmora: alice", "hers"}}));
    // The neighbours, bob's included, are all untouched and in their order.
    EXPECT_EQ(itemsNotOf(SERVICE), NEIGHBOURS);
}

TEST_F(KeychainList, NamesExactlyTheAccountsOfOneService) {
    putAll(NEIGHBOURS);
    keychainstandin::put({SERVICE, "alice", "Velmora: alice", "a"});
    keychainstandin::put({SERVICE, std::nullopt, "an item no one can name", "?"});
    ASSERT_EQ(store.write(SERVICE, "bob", "b"), std::nullopt);
    ASSERT_EQ(store.write(SERVICE, "BOB", "B"), std::nullopt);
    ASSERT_EQ(store.write(SERVICE, "Zo\u00eb", "z"), std::nullopt);
    // A snapshot taken before the listing, compared at the end to show list only reads.
    const auto stored = keychainstandin::items();

    const struct {
        std::string service;
        Names names;
        std::size_t withoutAccount = 0;
    } cases[] = {
        // Sorted by bytes; the item without an account is only counted.
        {SERVICE, {"BOB", "Zo\u00eb", "alice", "bob"}, 1},
        {"Velmora (TEST qa.velmora.test)", {"bob"}},
        {"Velmora2", {"bob", "dave"}},
        {"velmora", {"erin"}},
        {"LauncherCredentials", {"password", "username"}},
        {"MailHelper", {"bob"}},
        {"Unnamed helper", {}, 1},
        {"Velmora (TEST other.velmora.test)", {}},
    };
    for (const auto& c : cases) {
        const auto names = store.list(c.service);
        ASSERT_TRUE(names) << c.service << ": " << names.error().message;
        EXPECT_EQ(names.value().names, c.names) << c.service;
        EXPECT_EQ(names.value().withoutUsername, c.withoutAccount) << c.service;
    }
    EXPECT_EQ(keychainstandin::items(), stored);  // listing changes nothing

    // An empty keychain still answers: success with no names.
    keychainstandin::clear();
    const auto none = store.list(SERVICE);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(none.value().names, Names{});
}

TEST_F(KeychainList, ARefusedSearchIsTheStoresFailure) {
    // The message is "SecItemCopyMatching failed", then ": " and the status's description when it
    // has one, then "(OSStatus n)"; -1234 has no description, so only the number follows.
    const struct {
        OSStatus status;
        std::string message;
    } cases[] = {
        {errSecInteractionNotAllowed,
         "SecItemCopyMatching failed: User interaction is not allowed. (OSStatus -25308)"},
        {errSecAuthFailed,
         "SecItemCopyMatching failed: The user name or passphrase you entered is not correct. "
         "(OSStatus -25293)"},
        {-1234, "SecItemCopyMatching failed (OSStatus -1234)"},  // no description
    };
    putAll(NEIGHBOURS);
    keychainstandin::put({SERVICE, "bob", "Velmora: bob", "b"});
    const auto stored = keychainstandin::items();
    for (const auto& c : cases) {
        // The refusal covers a single SecItemCopyMatching: the list right after it succeeds again.
        keychainstandin::refuseNext({Call::SecItemCopyMatching, c.status, std::nullopt, true});
        const auto refused = store.list(SERVICE);
        ASSERT_FALSE(refused) << c.status;
        // A refused search is a plain failure, never taken as "no entries", so a forget cannot
        // mistake a locked keychain for an empty one.
        EXPECT_EQ(refused.error().kind, CredentialError::Kind::Failed);
        EXPECT_EQ(refused.error().message, c.message);

        // The refusal was for that one search.
        const auto names = store.list(SERVICE);
        ASSERT_TRUE(names) << names.error().message;
        EXPECT_EQ(names.value().names, Names{"bob"});
    }
    EXPECT_EQ(keychainstandin::items(), stored);
}

TEST_F(KeychainForget, NoEntryOfTheServiceStaysAndEveryOtherServiceKeepsItsOwn) {
    putAll(NEIGHBOURS);
    for (const char* name : {"bob", "alice", "BOB", "Zo\u00eb"})
        keychainstandin::put({SERVICE, name, std::string(SERVICE) + ": " + name, "secret"});
    LogRecorder log;

    // With the third argument true the forget also clears the older single login's entries, as the
    // itemsNotOf check below shows; storeAsked says the listing was answered.
    const SavedLogins::LeftSaved left = SavedLogins::forget_stored(store, SERVICE, true);
    EXPECT_TRUE(left.storeAsked);
    EXPECT_EQ(left.passwordStayed, QStringList());
    EXPECT_EQ(log.text(), "");

    EXPECT_EQ(itemsOf(SERVICE), std::vector<Item>{});
    // The older single login's two entries go with it, nothing else.
    EXPECT_EQ(itemsNotOf(SERVICE), withoutTheOlderLogin(NEIGHBOURS));
    // A fresh listing confirms that nothing of the service is left, case-differing names included.
    const auto after = store.list(SERVICE);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after.value().names, Names{});
}

TEST_F(KeychainForget, ARefusedRemovalLeavesExactlyThatAccount) {
    putAll(NEIGHBOURS);
    for (const char* name : {"alice", "bob", "carol"})
        keychainstandin::put({SERVICE, name, std::string(SERVICE) + ": " + name, "secret"});
    // The refusal names account bob, so only that one removal fails, while alice and carol go.
    keychainstandin::refuseNext({Call::SecItemDelete, errSecAuthFailed, "bob", std::nullopt});
    LogRecorder log;

    const SavedLogins::LeftSaved left = SavedLogins::forget_stored(store, SERVICE, false);
    EXPECT_TRUE(left.storeAsked);
    // passwordStayed names exactly the refused account, and one log line carries the store's own
    // message after ":SavedLogins: Could not delete the saved password: ".
    EXPECT_EQ(left.passwordStayed, QStringList{"bob"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               ":SavedLogins: Could not delete the saved password: SecItemDelete "
                               "failed: The user name or passphrase you entered is not correct. "
                               "(OSStatus -25293)"});

    const auto listed = store.list(SERVICE);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed.value().names, Names{"bob"});
    // With the third argument false the older login's entries stay, so every neighbour is still
    // there.
    EXPECT_EQ(itemsNotOf(SERVICE), NEIGHBOURS);
}

namespace {

// A query or attribute dictionary for the stand-in's own calls.
class Dictionary {
public:
    // Owns one mutable dictionary made with the CFType key and value callbacks, which retain what
    // is set; the destructor's single CFRelease frees it, and copying is deleted so it is never
    // released twice.
    Dictionary()
        : m_ref(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                          &kCFTypeDictionaryValueCallBacks)) {}
    ~Dictionary() { CFRelease(m_ref); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Returns itself so that settings chain, as in search.
    Dictionary& set(CFStringRef key, CFTypeRef value) {
        CFDictionarySetValue(m_ref, key, value);
        return *this;
    }
    // Builds the string from the UTF-8 bytes and releases it once set, leaving the dictionary as
    // its only owner, so nothing stays live after the Dictionary goes.
    Dictionary& text(CFStringRef key, const std::string& value) {
        const CFStringRef string = CFStringCreateWithBytes(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(value.data()),
            static_cast<CFIndex>(value.size()), kCFStringEncodingUTF8, false);
        set(key, string);
        CFRelease(string);
        return *this;
    }
    CFDictionaryRef get() const { return m_ref; }

private:
    CFMutableDictionaryRef m_ref;
};

// Gives "<not a string>" for a null or non-string value, such as a missing account. The buffer
// holds the largest UTF-8 size plus a terminator; copying through c_str() drops the unused zero
// bytes behind it.
std::string textOf(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return "<not a string>";
    const auto string = static_cast<CFStringRef>(value);
    std::string bytes(static_cast<std::size_t>(CFStringGetMaximumSizeForEncoding(
                          CFStringGetLength(string), kCFStringEncodingUTF8)) +
                          1,
                      '\0');
    EXPECT_TRUE(CFStringGetCString(string, bytes.data(), static_cast<CFIndex>(bytes.size()),
                                   kCFStringEncodingUTF8));
    return bytes.c_str();
}

// What one search answered: its status and the result's shape, e.g.
// "data s1", "attributes bob", "array [bob, carol]", "none".
std::string search(bool all, bool data, bool attributes, const char* account = nullptr) {
    // Builds a generic-password query for SERVICE, optionally for one account, asking for one or
    // all matches and for data, attributes or both, and shows the answer as the status, a space,
    // then the result's shape.
    Dictionary query;
    query.set(kSecClass, kSecClassGenericPassword).text(kSecAttrService, SERVICE);
    if (account)
        query.text(kSecAttrAccount, account);
    query.set(kSecMatchLimit, all ? kSecMatchLimitAll : kSecMatchLimitOne);
    if (data)
        query.set(kSecReturnData, kCFBooleanTrue);
    if (attributes)
        query.set(kSecReturnAttributes, kCFBooleanTrue);
    CFTypeRef result = nullptr;
    const OSStatus status = SecItemCopyMatching(query.get(), &result);
    std::string answer = std::to_string(status) + " ";
    // No result was returned, so there is nothing to release.
    if (!result)
        return answer + "none";
    // Shows an item's account and, when the item carries data, "=" and its bytes, e.g. "carol=s2".
    const auto dictionary = [](CFTypeRef item) {
        const auto d = static_cast<CFDictionaryRef>(item);
        std::string shown = textOf(CFDictionaryGetValue(d, kSecAttrAccount));
        if (const CFTypeRef value = CFDictionaryGetValue(d, kSecValueData))
            shown += "=" + std::string(reinterpret_cast<const char*>(
                                           CFDataGetBytePtr(static_cast<CFDataRef>(value))),
                                       CFDataGetLength(static_cast<CFDataRef>(value)));
        return shown;
    };
    // Which shape comes back depends on the query: data alone for one match, a dictionary when
    // attributes are asked for one match, an array when all matches are asked.
    if (CFGetTypeID(result) == CFDataGetTypeID()) {
        const auto bytes = static_cast<CFDataRef>(result);
        answer += "data " + std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                                        CFDataGetLength(bytes));
    } else if (CFGetTypeID(result) == CFDictionaryGetTypeID()) {
        answer += "attributes " + dictionary(result);
    } else if (CFGetTypeID(result) == CFArrayGetTypeID()) {
        answer += "array [";
        for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(result)); ++i)
            answer += (i ? ", " : "") +
                      dictionary(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(result), i));
        answer += "]";
    }
    // The caller owns what SecItemCopyMatching returns; without this release TearDown would count
    // a live object.
    CFRelease(result);
    return answer;
}

}  // namespace

// The stand-in's own answers, on which the tests above rest.
TEST_F(Keychain, StandInAnswersAsTheKeychainDoes) {
    putAll(NEIGHBOURS);
    // Empty labels, so these two items differ from what a store write would label them.
    keychainstandin::put({SERVICE, "bob", "", "s1"});
    keychainstandin::put({SERVICE, "carol", "", "s2"});

    // Each row is one query and its expected answer, e.g. one match, attributes only and no
    // account gives the first of SERVICE's items, "bob"; all matches with attributes give both in
    // keychain order; an account that is absent gives the same status whether one or all matches
    // are asked.
    const struct {
        bool all, data, attributes;
        const char* account;
        std::string answer;
    } searches[] = {
        {false, true, false, "carol", "0 data s2"},
        {false, true, true, "carol", "0 attributes carol=s2"},
        {false, false, true, nullptr, "0 attributes bob"},
        {true, false, true, nullptr, "0 array [bob, carol]"},
        {true, false, true, "carol", "0 array [carol]"},
        {true, true, false, nullptr, "-50 none"},  // no data for many items
        {false, false, false, "bob", "0 none"},
        {false, true, false, "dave", "-25300 none"},
        {true, false, true, "dave", "-25300 none"},
    };
    for (const auto& s : searches)
        EXPECT_EQ(search(s.all, s.data, s.attributes, s.account), s.answer)
            << s.all << s.data << s.attributes << (s.account ? s.account : "");

    Dictionary bob;
    bob.set(kSecClass, kSecClassGenericPassword).text(kSecAttrService, SERVICE);
    bob.text(kSecAttrAccount, "bob");
    // A second item for the same service and account is refused with errSecDuplicateItem, the case
    // a store write has to handle.
    EXPECT_EQ(SecItemAdd(bob.get(), nullptr), errSecDuplicateItem);

    // Update and delete reach every match.
    Dictionary service;
    service.set(kSecClass, kSecClassGenericPassword).text(kSecAttrService, SERVICE);
    Dictionary label;
    label.text(kSecAttrLabel, "changed");
    // The query names only the service, so the update reaches both items: their labels change and
    // their data stays.
    ASSERT_EQ(SecItemUpdate(service.get(), label.get()), errSecSuccess);
    EXPECT_EQ(itemsOf(SERVICE), (std::vector<Item>{{SERVICE, "bob", "changed", "s1"},
                                                   {SERVICE, "carol", "changed", "s2"}}));
    EXPECT_EQ(SecItemDelete(service.get()), errSecSuccess);
    EXPECT_EQ(itemsOf(SERVICE), std::vector<Item>{});
    // Once nothing matches, both delete and update answer errSecItemNotFound rather than success.
    EXPECT_EQ(SecItemDelete(service.get()), errSecItemNotFound);
    EXPECT_EQ(SecItemUpdate(service.get(), label.get()), errSecItemNotFound);
    // Neither the service-wide update nor the delete reached an item of another service.
    EXPECT_EQ(itemsNotOf(SERVICE), NEIGHBOURS);
}
