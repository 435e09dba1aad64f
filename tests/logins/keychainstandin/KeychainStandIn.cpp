/*
 * Implements the Core Foundation calls and Security item calls that the launcher's Keychain
 * backend makes, over an in-memory list of generic-password items. Every CF object is an Object
 * tracked in a live set, so a use after the last release is caught and liveObjects can reveal an
 * object never released. Framework constants sit in a set of their own and are never counted. Each
 * Sec call turns its dictionary into a Request through parse and answers errSecParam to whatever
 * is not modelled. It then consults the scripted refusals, each used once, before it touches the
 * items. The keychainstandin functions let a test fill, read and clear the items.
 */
#include "tests/logins/keychainstandin/KeychainStandIn.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Every Core Foundation object here is one Object; the opaque types of the
// headers are only names for pointers to it. A misuse that would crash a
// real program (releasing null, asking a string for its bytes as data, a
// release too many) ends this one with a message instead of going on.

namespace {

// The values are distinct and none is zero, because object() takes 0 to mean any type.
enum TypeId : CFTypeID { STRING = 7, DATA = 20, DICTIONARY = 18, ARRAY = 19, BOOLEAN = 21 };

// Each kind of object uses only its own fields. A dictionary holds one reference to each key and
// value, an array holds one to each element, and both release them when freed.
struct Object {
    CFTypeID type = 0;
    // Counts the creator's reference; constants never change it.
    int references = 1;
    bool constant = false;    // a framework constant: never freed, never counted
    std::string bytes;        // a string's UTF-8 or a data's bytes
    CFIndex utf16Length = 0;  // a string's length in UTF-16 code units
    std::vector<std::pair<const Object*, const Object*>> entries;  // a dictionary's
    std::vector<const Object*> values;                             // an array's
};

// Function-local statics are built on first use, so the sets exist whenever the constant
// definitions below run during static initialisation.
std::set<const Object*>& liveSet() {
    static std::set<const Object*> live;
    return live;
}

std::set<const Object*>& constants() {
    static std::set<const Object*> all;
    return all;
}

[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "Core Foundation stand-in: %s\n", what);
    std::abort();
}

// Every public call checks its argument here. A null reference, an object in neither set (already
// freed or never made here) or an object of the wrong type ends the program with the given
// message. Type 0 accepts any type.
const Object* object(CFTypeRef ref, CFTypeID type, const char* what) {
    if (!ref)
        misuse(what);
    const auto* o = static_cast<const Object*>(ref);
    if (!liveSet().count(o) && !constants().count(o))
        misuse("an object used after its last release");
    if (type != 0 && o->type != type)
        misuse(what);
    return o;
}

template <class Ref>
Ref refOf(const Object* o) {
    return reinterpret_cast<Ref>(o);
}

Object* make(CFTypeID type) {
    auto* o = new Object;
    o->type = type;
    liveSet().insert(o);
    return o;
}

// Constants stay out of the live set, so they never count as live and CFRelease leaves them alone.
Object* constant(CFTypeID type, std::string text = {}) {
    auto* o = new Object;
    o->type = type;
    o->constant = true;
    o->utf16Length = static_cast<CFIndex>(text.size());  // the constants are ASCII
    o->bytes = std::move(text);
    constants().insert(o);
    return o;
}

// UTF-16 code units of strict UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF), or -1.
CFIndex utf16Units(const std::string& text) {
    CFIndex units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        char32_t point = 0;
        // The lead byte sets how many continuation bytes follow and supplies the top bits. C0 and
        // C1 are refused because they could only start overlong two-byte forms, and F5 and above
        // because they would start values past U+10FFFF.
        if (lead < 0x80) {
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            point = lead & 0x07;
        } else {
            return -1;
        }
        // Too few bytes are left after the lead: "\xC3" alone has size 1 with i at 0, and 1 - 0 <=
        // 1.
        if (text.size() - i <= static_cast<std::size_t>(more))
            return -1;  // cut short
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong three-byte and four-byte forms, surrogates and values past U+10FFFF fail here.
        if ((more == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (more == 3 && (point < 0x10000 || point > 0x10FFFF)))
            return -1;
        // Example: "é" is C3 A9, which decodes to U+00E9 and counts as one unit. A four-byte emoji
        // decodes past U+FFFF and counts as a surrogate pair, two units.
        units += point > 0xFFFF ? 2 : 1;
        i += static_cast<std::size_t>(more) + 1;
    }
    return units;
}

// True for the same object, or for a string or data with the same bytes. Dictionaries, arrays and
// booleans equal only themselves, so kCFBooleanTrue and kCFBooleanFalse differ even though both
// are empty.
bool equal(const Object* a, const Object* b) {
    if (a == b)
        return true;
    if (a->type != b->type)
        return false;
    return (a->type == STRING || a->type == DATA) && a->bytes == b->bytes;
}

const Object* newString(const std::string& text) {
    Object* o = make(STRING);
    o->bytes = text;
    o->utf16Length = utf16Units(text);
    return o;
}

const Object* newData(const std::string& bytes) {
    Object* o = make(DATA);
    o->bytes = bytes;
    return o;
}

}  // namespace

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = refOf<CFBooleanRef>(constant(BOOLEAN));
const CFBooleanRef kCFBooleanFalse = refOf<CFBooleanRef>(constant(BOOLEAN));
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFTypeID CFGetTypeID(CFTypeRef ref) {
    return object(ref, 0, "CFGetTypeID of null")->type;
}

CFTypeRef CFRetain(CFTypeRef ref) {
    const Object* o = object(ref, 0, "CFRetain of null");
    // Constants come back without being counted.
    if (!o->constant)
        ++const_cast<Object*>(o)->references;
    return ref;
}

void CFRelease(CFTypeRef ref) {
    const Object* o = object(ref, 0, "CFRelease of null");
    if (o->constant)
        return;
    auto* owned = const_cast<Object*>(o);
    if (--owned->references > 0)
        return;
    liveSet().erase(owned);
    // When its own count reaches zero, a dictionary releases every key and value it retained, and
    // an array releases every element it owns.
    if (owned->type == DICTIONARY) {
        for (const auto& [key, value] : owned->entries) {
            CFRelease(key);
            CFRelease(value);
        }
    }
    for (const Object* value : owned->values)
        CFRelease(value);
    delete owned;
}

CFTypeID CFStringGetTypeID(void) {
    return STRING;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    // A negative size, or missing bytes for a non-empty string, aborts. An unknown encoding or
    // invalid UTF-8 returns null instead.
    if (numBytes < 0 || (numBytes > 0 && !bytes))
        misuse("CFStringCreateWithBytes without bytes");
    if (encoding != kCFStringEncodingUTF8)
        return nullptr;  // the stand-in knows UTF-8 only
    const std::string text(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(numBytes));
    if (utf16Units(text) < 0)
        return nullptr;
    return refOf<CFStringRef>(newString(text));
}

CFIndex CFStringGetLength(CFStringRef text) {
    return object(text, STRING, "CFStringGetLength of no string")->utf16Length;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (encoding != kCFStringEncodingUTF8)
        misuse("CFStringGetMaximumSizeForEncoding of an encoding other than UTF-8");
    // Example: a length of 2, from one surrogate pair, gives 6, which is room for that pair's four
    // UTF-8 bytes.
    return length * 3;  // a UTF-16 unit is at most three bytes, a pair four
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    const Object* o = object(text, STRING, "CFStringGetCString of no string");
    if (encoding != kCFStringEncodingUTF8)
        return false;
    // The buffer must hold the bytes and the NUL: "abc" needs a size of at least 4.
    if (!buffer || bufferSize < 0 || static_cast<std::size_t>(bufferSize) < o->bytes.size() + 1)
        return false;
    std::memcpy(buffer, o->bytes.data(), o->bytes.size());
    buffer[o->bytes.size()] = '\0';
    return true;
}

CFTypeID CFDataGetTypeID(void) {
    return DATA;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (length > 0 && !bytes))
        misuse("CFDataCreate without bytes");
    return refOf<CFDataRef>(newData(
        std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))));
}

CFIndex CFDataGetLength(CFDataRef data) {
    return static_cast<CFIndex>(object(data, DATA, "CFDataGetLength of no data")->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    return reinterpret_cast<const UInt8*>(
        object(data, DATA, "CFDataGetBytePtr of no data")->bytes.data());
}

CFTypeID CFDictionaryGetTypeID(void) {
    return DICTIONARY;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    if (capacity < 0)
        misuse("CFDictionaryCreateMutable with a negative capacity");
    // Only dictionaries made with the CF type callbacks are modelled, because SetValue always
    // retains and always compares by content.
    const bool typed = keyCallBacks == &kCFTypeDictionaryKeyCallBacks &&
                       valueCallBacks == &kCFTypeDictionaryValueCallBacks;
    if (!typed)
        misuse("a dictionary without the CF type callbacks (not modelled)");
    return reinterpret_cast<CFMutableDictionaryRef>(make(DICTIONARY));
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
    auto* d = const_cast<Object*>(object(dictionary, DICTIONARY,
                                         "CFDictionarySetValue of no "
                                         "dictionary"));
    const Object* k = object(key, 0, "CFDictionarySetValue with a null key");
    const Object* v = object(value, 0, "CFDictionarySetValue with a null value");
    // The value is retained before any old value is released, so setting a key to the value it
    // already holds does not free that value midway.
    CFRetain(v);
    for (auto& [oldKey, oldValue] : d->entries) {
        // An existing key keeps its stored key object and takes the new value. Only a new key is
        // retained and appended at the end.
        if (equal(oldKey, k)) {
            CFRelease(oldValue);
            oldValue = v;
            return;
        }
    }
    CFRetain(k);
    d->entries.emplace_back(k, v);
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
    const Object* d = object(dictionary, DICTIONARY, "CFDictionaryGetValue of no dictionary");
    const Object* k = object(key, 0, "CFDictionaryGetValue with a null key");
    // A linear search by content, so a key string the caller created finds an entry stored under a
    // constant with the same text.
    for (const auto& [oldKey, value] : d->entries) {
        if (equal(oldKey, k))
            return value;
    }
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    return static_cast<CFIndex>(
        object(dictionary, DICTIONARY, "CFDictionaryGetCount of no dictionary")->entries.size());
}

CFTypeID CFArrayGetTypeID(void) {
    return ARRAY;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    return static_cast<CFIndex>(object(array, ARRAY, "CFArrayGetCount of no array")->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const Object* a = object(array, ARRAY, "CFArrayGetValueAtIndex of no array");
    // An out-of-range index aborts rather than answering null.
    if (index < 0 || static_cast<std::size_t>(index) >= a->values.size())
        misuse("CFArrayGetValueAtIndex out of range");
    return a->values[static_cast<std::size_t>(index)];
}

CFTypeID CFBooleanGetTypeID(void) {
    return BOOLEAN;
}

// The texts are fixed here and are used for nothing else: parse compares keys and values with
// these constants by content.
const CFStringRef kSecClass = refOf<CFStringRef>(constant(STRING, "class"));
const CFStringRef kSecClassGenericPassword = refOf<CFStringRef>(constant(STRING, "generic"));
const CFStringRef kSecAttrService = refOf<CFStringRef>(constant(STRING, "service"));
const CFStringRef kSecAttrAccount = refOf<CFStringRef>(constant(STRING, "account"));
const CFStringRef kSecAttrLabel = refOf<CFStringRef>(constant(STRING, "label"));
const CFStringRef kSecValueData = refOf<CFStringRef>(constant(STRING, "value-data"));
const CFStringRef kSecReturnData = refOf<CFStringRef>(constant(STRING, "return-data"));
const CFStringRef kSecReturnAttributes = refOf<CFStringRef>(constant(STRING, "return-attributes"));
const CFStringRef kSecMatchLimit = refOf<CFStringRef>(constant(STRING, "match-limit"));
const CFStringRef kSecMatchLimitOne = refOf<CFStringRef>(constant(STRING, "match-one"));
const CFStringRef kSecMatchLimitAll = refOf<CFStringRef>(constant(STRING, "match-all"));

}  // extern "C"

namespace {

using keychainstandin::Call;
using keychainstandin::Item;
using keychainstandin::Refusal;

// The items and the queued refusals, both function-local so they last for the whole program.
std::vector<Item>& keychain() {
    static std::vector<Item> items;
    return items;
}

std::vector<Refusal>& refusals() {
    static std::vector<Refusal> scripted;
    return scripted;
}

const Object* key(CFTypeRef constant) {
    return static_cast<const Object*>(constant);
}

// What a dictionary handed to one of the item calls says.
struct Request {
    // Any key that is unknown, of the wrong type or not allowed for the call sets this to false,
    // and the Sec calls then answer errSecParam.
    bool valid = true;
    bool genericPassword = false;
    std::optional<std::string> service, account, label, data;
    bool matchAll = false;
    bool returnData = false;
    bool returnAttributes = false;
};

// Search is SecItemCopyMatching's query, Select is the query of an update or a delete, Add is the
// new item's attributes, and Change is the set of attributes an update writes.
enum class Use { Search, Select, Add, Change };

Request parse(CFDictionaryRef dictionary, Use use) {
    Request request;
    // A null dictionary becomes an invalid request, so the caller gets errSecParam, while any
    // other object that is not a dictionary aborts in object().
    if (!dictionary) {
        request.valid = false;
        return request;
    }
    const Object* d = object(dictionary, DICTIONARY, "an item call with no dictionary");
    bool hasClass = false;
    for (const auto& [k, v] : d->entries) {
        const auto text = [&](std::optional<std::string>& into) {
            if (v->type != STRING)
                request.valid = false;
            else
                into = v->bytes;
        };
        const auto flag = [&](bool& into) {
            if (v->type != BOOLEAN)
                request.valid = false;
            else
                into = v == key(kCFBooleanTrue);
        };
        // The class is not accepted among an update's changes, and it may be missing only there.
        if (equal(k, key(kSecClass)) && use != Use::Change) {
            hasClass = true;
            // Any other class is recorded, but it makes no item match and SecItemAdd refuses it.
            request.genericPassword = equal(v, key(kSecClassGenericPassword));
        } else if (equal(k, key(kSecAttrService))) {
            text(request.service);
        } else if (equal(k, key(kSecAttrAccount))) {
            text(request.account);
        } else if (equal(k, key(kSecAttrLabel))) {
            text(request.label);
        } else if (equal(k, key(kSecValueData)) && (use == Use::Add || use == Use::Change)) {
            if (v->type != DATA)
                request.valid = false;
            else
                request.data = v->bytes;
        } else if (equal(k, key(kSecMatchLimit)) && use == Use::Search) {
            // Only the two match-limit constants are understood. Without a limit, a search returns
            // one item.
            if (equal(v, key(kSecMatchLimitAll)))
                request.matchAll = true;
            else if (!equal(v, key(kSecMatchLimitOne)))
                request.valid = false;
        } else if (equal(k, key(kSecReturnData)) && use == Use::Search) {
            flag(request.returnData);
        } else if (equal(k, key(kSecReturnAttributes)) && use == Use::Search) {
            flag(request.returnAttributes);
        } else {
            request.valid = false;  // not modelled, or not for this call
        }
    }
    if (use != Use::Change && !hasClass)
        request.valid = false;
    return request;
}

bool matches(const Request& query, const Item& item) {
    // An attribute left out matches anything. An account in the query matches only items with that
    // account, never items stored without one.
    return query.genericPassword && (!query.service || *query.service == item.service) &&
           (!query.account || query.account == item.account) &&
           (!query.label || *query.label == item.label);
}

// The scripted refusal that fits the call, taken out of the script.
std::optional<OSStatus> refusal(Call call, const Request& request) {
    auto& scripted = refusals();
    // Picks the first queued refusal for this call whose account and match-all conditions, where
    // set, equal the request's. Removing it means each refusal answers exactly one call.
    const auto fits = std::find_if(scripted.begin(), scripted.end(), [&](const Refusal& r) {
        return r.call == call && (!r.account || r.account == request.account) &&
               (!r.matchAll || *r.matchAll == request.matchAll);
    });
    if (fits == scripted.end())
        return std::nullopt;
    const OSStatus status = fits->status;
    scripted.erase(fits);
    return status;
}

// Service plus account is an item's key, so two items with the same service and no account
// collide.
bool sameKey(const Item& a, const Item& b) {
    return a.service == b.service && a.account == b.account;
}

// A plain pairwise check, needed because an update can rename items onto each other.
bool keysUnique(const std::vector<Item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (sameKey(items[i], items[j]))
                return false;
        }
    }
    return true;
}

// The dictionary retains the fresh value, so releasing it here leaves the dictionary as the only
// owner: the count is 1 after newString, 2 after the set, and back to 1 after this release.
void set(Object* dictionary, CFStringRef k, const Object* value) {
    CFDictionarySetValue(reinterpret_cast<CFMutableDictionaryRef>(dictionary), k, value);
    CFRelease(value);
}

const Object* attributes(const Item& item, bool withData) {
    // The class is set directly: its key and value are constants, so there is no reference to
    // drop.
    Object* d = make(DICTIONARY);
    CFDictionarySetValue(reinterpret_cast<CFMutableDictionaryRef>(d), kSecClass,
                         kSecClassGenericPassword);
    set(d, kSecAttrService, newString(item.service));
    if (item.account)
        set(d, kSecAttrAccount, newString(*item.account));
    if (!item.label.empty())
        set(d, kSecAttrLabel, newString(item.label));
    if (withData)
        set(d, kSecValueData, newData(item.data));
    return d;
}

}  // namespace

extern "C" {

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) {
    if (result)
        *result = nullptr;
    const Request request = parse(query, Use::Search);
    // macOS keychains give no data for more than one item at a time.
    if (!request.valid || (request.returnData && request.matchAll))
        return errSecParam;
    // Refusals are tried only once the request is valid, so a scripted status never hides a
    // malformed query.
    if (const auto status = refusal(Call::SecItemCopyMatching, request))
        return *status;
    std::vector<const Item*> found;
    for (const Item& item : keychain()) {
        if (matches(request, item))
            found.push_back(&item);
    }
    if (found.empty())
        return errSecItemNotFound;
    // Success with nothing returned when the caller passed no result or asked for neither data nor
    // attributes.
    if (!result || (!request.returnData && !request.returnAttributes))
        return errSecSuccess;
    // Match-all is reached here only when attributes were asked for, since data together with
    // match-all was refused above. It gives an array of attribute dictionaries without data, owned
    // by the array. Otherwise the first match gives its attributes, with data when data was asked
    // for, or its data alone.
    if (request.matchAll) {
        Object* array = make(ARRAY);
        for (const Item* item : found)
            array->values.push_back(attributes(*item, false));
        *result = array;
    } else if (request.returnAttributes) {
        *result = attributes(*found.front(), request.returnData);
    } else {
        *result = newData(found.front()->data);
    }
    return errSecSuccess;
}

OSStatus SecItemAdd(CFDictionaryRef attributesToAdd, CFTypeRef* result) {
    if (result)
        *result = nullptr;
    const Request request = parse(attributesToAdd, Use::Add);
    if (!request.valid || !request.genericPassword)
        return errSecParam;
    if (const auto status = refusal(Call::SecItemAdd, request))
        return *status;
    // A missing service or label is stored as empty, a missing account stays absent, and missing
    // data is stored as no bytes.
    const Item item{request.service.value_or(""), request.account, request.label.value_or(""),
                    request.data.value_or("")};
    // The duplicate check looks at service and account only, and it comes after the refusals.
    for (const Item& stored : keychain()) {
        if (sameKey(stored, item))
            return errSecDuplicateItem;
    }
    keychain().push_back(item);
    return errSecSuccess;
}

OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) {
    const Request request = parse(query, Use::Select);
    const Request change = parse(attributesToUpdate, Use::Change);
    if (!request.valid || !change.valid)
        return errSecParam;
    if (const auto status = refusal(Call::SecItemUpdate, request))
        return *status;
    // Changes go to a copy that replaces the keychain only when something matched and the keys are
    // still unique, so a failing update leaves the items as they were.
    std::vector<Item> updated = keychain();
    bool any = false;
    for (Item& item : updated) {
        if (!matches(request, item))
            continue;
        any = true;
        // Every matching item gets the same changes, so giving several matched items of one
        // service the same account ends in errSecDuplicateItem.
        if (change.service)
            item.service = *change.service;
        if (change.account)
            item.account = change.account;
        if (change.label)
            item.label = *change.label;
        if (change.data)
            item.data = *change.data;
    }
    if (!any)
        return errSecItemNotFound;
    if (!keysUnique(updated))
        return errSecDuplicateItem;
    keychain() = std::move(updated);
    return errSecSuccess;
}

OSStatus SecItemDelete(CFDictionaryRef query) {
    const Request request = parse(query, Use::Select);
    if (!request.valid)
        return errSecParam;
    if (const auto status = refusal(Call::SecItemDelete, request))
        return *status;
    auto& items = keychain();
    const auto kept = std::remove_if(items.begin(), items.end(),
                                     [&](const Item& item) { return matches(request, item); });
    // remove_if returns end when no item matched, which is how the not-found case is told apart.
    if (kept == items.end())
        return errSecItemNotFound;
    items.erase(kept, items.end());
    return errSecSuccess;
}

// Only the statuses listed here have a message, and any other gives null. The string is a new
// object that the caller releases, and it counts as live until then.
CFStringRef SecCopyErrorMessageString(OSStatus status, void*) {
    const char* text = nullptr;
    switch (status) {
        case errSecSuccess:
            text = "No error.";
            break;
        case errSecParam:
            text = "One or more parameters passed to a function were not valid.";
            break;
        case errSecUserCanceled:
            text = "The user canceled the operation.";
            break;
        case errSecNotAvailable:
            text = "No keychain is available.";
            break;
        case errSecAuthFailed:
            text = "The user name or passphrase you entered is not correct.";
            break;
        case errSecDuplicateItem:
            text = "The item already exists in the keychain.";
            break;
        case errSecItemNotFound:
            text = "The item could not be found in the keychain.";
            break;
        case errSecInteractionNotAllowed:
            text = "User interaction is not allowed.";
            break;
        default:
            return nullptr;
    }
    return refOf<CFStringRef>(newString(text));
}

}  // extern "C"

namespace keychainstandin {

// Clears the items and the refusals only; CF objects still alive stay counted.
void clear() {
    keychain().clear();
    refusals().clear();
}

// Replaces an item with the same service and account instead of adding a second one, unlike
// SecItemAdd, and consults no refusals.
void put(const Item& item) {
    auto& items = keychain();
    const auto same = std::find_if(items.begin(), items.end(),
                                   [&](const Item& stored) { return sameKey(stored, item); });
    if (same != items.end())
        *same = item;
    else
        items.push_back(item);
}

std::vector<Item> items() {
    // Returns a copy, so later calls do not change what the test holds.
    return keychain();
}

void refuseNext(const Refusal& refusal) {
    refusals().push_back(refusal);
}

// Counts live objects that are not constants, so comparing the count before and after a call shows
// an object left unreleased.
int liveObjects() {
    return static_cast<int>(liveSet().size());
}

}  // namespace keychainstandin
