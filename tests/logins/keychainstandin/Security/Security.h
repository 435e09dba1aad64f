#pragma once

// A stand-in for the Security framework's item calls over generic
// passwords, kept in memory (see KeychainStandIn.h). As documented for the
// real calls:
// - a query matches the items whose class, service, account and label equal
//   those it names, exactly; an attribute it leaves out matches anything;
// - SecItemCopyMatching looks for one item unless kSecMatchLimit is
//   kSecMatchLimitAll, and answers what kSecReturnData and
//   kSecReturnAttributes ask for: the data (CFData), the attributes
//   (CFDictionary), both in one dictionary, or with kSecMatchLimitAll a
//   CFArray of attribute dictionaries; data and limit-all together are
//   refused as on macOS; errSecItemNotFound when nothing matches;
// - SecItemAdd refuses a second item of one (service, account);
// - SecItemUpdate changes every match, SecItemDelete deletes every match,
//   both errSecItemNotFound when there is none.
// Keys the stand-in does not know answer errSecParam.

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    errSecSuccess = 0,
    errSecParam = -50,
    errSecUserCanceled = -128,
    errSecNotAvailable = -25291,
    errSecAuthFailed = -25293,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
    errSecInteractionNotAllowed = -25308,
};

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecAttrLabel;
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecReturnData;
extern const CFStringRef kSecReturnAttributes;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
extern const CFStringRef kSecMatchLimitAll;

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result);
OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate);
OSStatus SecItemDelete(CFDictionaryRef query);
// A description of the status, or null when there is none.
CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);

#ifdef __cplusplus
}
#endif
