#include "launcher/platform/KeychainStore.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// How entries lie in the Keychain:
//
// - One generic password item (kSecClassGenericPassword) per entry in the
//   user's default keychain.
// - kSecAttrService = the service name ("Velmora", a test environment's
//   "Velmora (TEST <domain>)", or "LauncherCredentials" for the older single
//   saved login); kSecAttrAccount = the username exactly as saved. The older
//   single login is the accounts "username" (its secret is the saved
//   username) and "password" (its secret is the password) of the service
//   "LauncherCredentials".
// - kSecAttrLabel = "<service>: <username>"; kSecValueData = the secret as
//   UTF-8 bytes.
// Items are matched by service and account, exactly (letter case counts).
// A service's entries are listed from the attributes of all its items; an
// item without an account cannot be named, so it is left out.

namespace launcher::platform {
namespace {

// Owns one Core Foundation reference.
template <class T>
class CfRef {
public:
    explicit CfRef(T ref = nullptr) : m_ref(ref) {}
    ~CfRef() {
        if (m_ref)
            CFRelease(m_ref);
    }
    CfRef(CfRef&& other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    T get() const { return m_ref; }
    T* out() { return &m_ref; }

private:
    T m_ref;
};

CfRef<CFStringRef> cfString(const std::string& text) {
    return CfRef<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

CfRef<CFDataRef> cfData(const std::string& bytes) {
    return CfRef<CFDataRef>(CFDataCreate(kCFAllocatorDefault,
                                         reinterpret_cast<const UInt8*>(bytes.data()),
                                         static_cast<CFIndex>(bytes.size())));
}

std::string utf8(CFStringRef text) {
    if (!text)
        return {};
    const CFIndex length = CFStringGetLength(text);
    const CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::string result(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(text, result.data(), size, kCFStringEncodingUTF8))
        return {};
    result.resize(std::char_traits<char>::length(result.c_str()));
    return result;
}

CredentialError keychainFailure(const char* call, OSStatus status) {
    CfRef<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
    std::string message = std::string(call) + " failed";
    if (const std::string described = utf8(text.get()); !described.empty())
        message += ": " + described;
    message += " (OSStatus " + std::to_string(status) + ")";
    return CredentialError::failed(message);
}

// The query that selects every entry of `service`.
CfRef<CFMutableDictionaryRef> serviceQuery(const std::string& service) {
    CfRef<CFMutableDictionaryRef> query(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const CfRef<CFStringRef> serviceName = cfString(service);
    CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query.get(), kSecAttrService, serviceName.get());
    return query;
}

// The query that selects exactly the entry (service, username).
CfRef<CFMutableDictionaryRef> entryQuery(const std::string& service, const std::string& username) {
    CfRef<CFMutableDictionaryRef> query = serviceQuery(service);
    const CfRef<CFStringRef> account = cfString(username);
    CFDictionarySetValue(query.get(), kSecAttrAccount, account.get());
    return query;
}

// An item of a search's result: its account, or nothing when it has none.
std::optional<std::string> accountOf(CFTypeRef item) {
    if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID())
        return std::nullopt;
    const CFTypeRef account =
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(item), kSecAttrAccount);
    if (!account || CFGetTypeID(account) != CFStringGetTypeID())
        return std::nullopt;
    std::string name = utf8(static_cast<CFStringRef>(account));
    if (name.empty())
        return std::nullopt;
    return name;
}

}  // namespace

CredentialRead KeychainStore::readEntry(const std::string& service, const std::string& username) {
    const CfRef<CFMutableDictionaryRef> query = entryQuery(service, username);
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CfRef<CFTypeRef> result;
    const OSStatus status = SecItemCopyMatching(query.get(), result.out());
    if (status == errSecItemNotFound)
        return std::optional<std::string>();
    if (status != errSecSuccess)
        return CredentialRead::failure(keychainFailure("SecItemCopyMatching", status));
    if (!result.get() || CFGetTypeID(result.get()) != CFDataGetTypeID())
        return CredentialRead::failure(
            CredentialError::failed("the Keychain gave no data for the entry"));
    const auto data = static_cast<CFDataRef>(result.get());
    const CFIndex length = CFDataGetLength(data);
    if (length < 0 || static_cast<std::size_t>(length) > MAX_SECRET_BYTES)
        return CredentialRead::failure(CredentialError::failed(
            "the stored secret is longer than " + std::to_string(MAX_SECRET_BYTES) + " bytes"));
    return std::optional<std::string>(std::string(
        reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<std::size_t>(length)));
}

CredentialStatus KeychainStore::writeEntry(const std::string& service, const std::string& username,
                                           const std::string& secret) {
    const CfRef<CFMutableDictionaryRef> query = entryQuery(service, username);
    const CfRef<CFDataRef> data = cfData(secret);
    CfRef<CFMutableDictionaryRef> update(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(update.get(), kSecValueData, data.get());
    OSStatus status = SecItemUpdate(query.get(), update.get());
    if (status == errSecItemNotFound) {
        const CfRef<CFStringRef> label = cfString(service + ": " + username);
        CFDictionarySetValue(query.get(), kSecValueData, data.get());
        CFDictionarySetValue(query.get(), kSecAttrLabel, label.get());
        status = SecItemAdd(query.get(), nullptr);
        if (status != errSecSuccess)
            return keychainFailure("SecItemAdd", status);
        return std::nullopt;
    }
    if (status != errSecSuccess)
        return keychainFailure("SecItemUpdate", status);
    return std::nullopt;
}

// A locked Keychain asks the player by itself.
CredentialStatus KeychainStore::removeEntry(const std::string& service, const std::string& username,
                                            CredentialPrompt) {
    const CfRef<CFMutableDictionaryRef> query = entryQuery(service, username);
    const OSStatus status = SecItemDelete(query.get());
    if (status == errSecItemNotFound)
        return CredentialError::missing();
    if (status != errSecSuccess)
        return keychainFailure("SecItemDelete", status);
    return std::nullopt;
}

CredentialListing KeychainStore::listEntries(const std::string& service) {
    const CfRef<CFMutableDictionaryRef> query = serviceQuery(service);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitAll);
    CFDictionarySetValue(query.get(), kSecReturnAttributes, kCFBooleanTrue);
    CfRef<CFTypeRef> result;
    const OSStatus status = SecItemCopyMatching(query.get(), result.out());
    if (status == errSecItemNotFound)
        return CredentialEntries{};
    if (status != errSecSuccess)
        return CredentialListing::failure(keychainFailure("SecItemCopyMatching", status));
    // Without a list we cannot tell which entries there are: a failure, not
    // an empty list that would leave them all behind without a word.
    if (!result.get() || CFGetTypeID(result.get()) != CFArrayGetTypeID())
        return CredentialListing::failure(
            CredentialError::failed("the Keychain gave no list of the service's entries"));
    const auto items = static_cast<CFArrayRef>(result.get());
    CredentialEntries entries;
    const CFIndex count = CFArrayGetCount(items);
    // An item without an account is no saved login: counted, never removed.
    for (CFIndex i = 0; i < count; ++i) {
        if (std::optional<std::string> name = accountOf(CFArrayGetValueAtIndex(items, i)))
            entries.names.push_back(std::move(*name));
        else
            ++entries.withoutUsername;
    }
    return entries;
}

}  // namespace launcher::platform
