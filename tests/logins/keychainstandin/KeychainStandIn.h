#pragma once

// The tests' side of the Core Foundation and Security stand-in: the
// in-memory keychain of generic passwords, scripted refusals, and the
// Core Foundation objects still alive. Not thread-safe: the Keychain tests
// call from one thread.

#include <Security/Security.h>

#include <optional>
#include <string>
#include <vector>

namespace keychainstandin {

struct Item {
    std::string service;
    std::optional<std::string> account;  // an item may have none
    std::string label;
    std::string data;

    bool operator==(const Item&) const = default;
};

enum class Call { SecItemCopyMatching, SecItemAdd, SecItemUpdate, SecItemDelete };

// Which call a refusal answers: the next call of `call` whose query names
// `account` (when given) and, for SecItemCopyMatching, asks for all matches
// or for one (when given).
struct Refusal {
    Call call;
    OSStatus status;
    std::optional<std::string> account;
    std::optional<bool> matchAll;
};

// Forgets every item and refusal.
void clear();
// Stores the item as it is, in place of one of the same (service, account).
void put(const Item& item);
// Every item, in the order they were stored.
std::vector<Item> items();
// The call that fits answers `status` once and changes nothing.
void refuseNext(const Refusal& refusal);

// Strings, data, dictionaries and arrays made and not yet released; the
// framework's constants are not counted.
int liveObjects();

}  // namespace keychainstandin
