#pragma once

#include "launcher/platform/CredentialStore.h"
// Its users compare lists of names: printed as names when a test fails.
#include "tests/support/QtPrinters.h"

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace launcher::test {

// An in-memory credential store that records every call. With
// `foldsCase`, usernames that differ only in letter case share one entry,
// as Windows credential targets do. `failure` makes chosen calls fail.
class FakeCredentialStore final : public CredentialStore {
public:
    enum class Op { Read, Write, Remove, List, Unlock };
    struct Call {
        Op op;
        std::string service;
        std::string username;  // empty for a List and an Unlock
        // Whether a Remove may prompt; Allowed for the others.
        CredentialPrompt prompt = CredentialPrompt::Allowed;
        bool operator==(const Call&) const = default;
    };

    explicit FakeCredentialStore(bool foldsCase = false) : m_foldsCase(foldsCase) {}

    // The failure text for a call, or nothing to let it through.
    std::function<std::optional<std::string>(const Call&)> failure;
    // Sets `failure` to fail every call of `op` with `text`, or only those
    // for `username`.
    void refuse(Op op, std::string text, std::optional<std::string> username = std::nullopt);
    // Failures come as from a store that nothing answers for.
    bool unreachable = false;
    // Failures come as a missing entry, the entry staying where it is (as
    // libsecret's clear tells of an item in a locked keyring).
    bool missingOnFailure = false;
    std::vector<Call> calls;
    // Entries that listings count without naming them, per service, as a
    // keyring locked since it was loaded shows them. Nothing reaches them.
    std::map<std::string, std::size_t> unnamed;
    // Entries that listings show without a username, per service, as
    // another program may store them. Nothing reaches them either.
    std::map<std::string, std::size_t> withoutUsername;

    // Direct access that bypasses the call log and `failure`.
    void put(const std::string& service, const std::string& username, const std::string& secret);
    std::optional<std::string> get(const std::string& service, const std::string& username) const;
    void erase(const std::string& service, const std::string& username);
    // The usernames under `service` as last written, in key order.
    std::vector<std::string> usernames(const std::string& service) const;
    std::size_t size() const { return m_entries.size(); }
    std::vector<Call> callsOf(Op op) const;

protected:
    CredentialRead readEntry(const std::string& service, const std::string& username) override;
    CredentialStatus writeEntry(const std::string& service, const std::string& username,
                                const std::string& secret) override;
    CredentialStatus removeEntry(const std::string& service, const std::string& username,
                                 CredentialPrompt prompt) override;
    CredentialListing listEntries(const std::string& service) override;
    // One Unlock call per service, in one go; the first failure ends it.
    CredentialStatus unlockEntries(const std::vector<std::string>& services) override;
    bool namesMatch(const std::string& service, const std::string& a,
                    const std::string& b) const override;

private:
    using Key = std::pair<std::string, std::string>;
    Key key(const std::string& service, const std::string& username) const;
    // Logs the call; the error that `failure` and `unreachable` make of it,
    // or nothing to let it through.
    CredentialStatus fail(Op op, const std::string& service, const std::string& username,
                          CredentialPrompt prompt = CredentialPrompt::Allowed);

    bool m_foldsCase;
    // key -> (username as written, secret)
    std::map<Key, std::pair<std::string, std::string>> m_entries;
};

// Readable gtest output for the call record.
void PrintTo(FakeCredentialStore::Op op, std::ostream* out);
void PrintTo(const FakeCredentialStore::Call& call, std::ostream* out);

}  // namespace launcher::test

namespace launcher {
void PrintTo(CredentialPrompt prompt, std::ostream* out);
}  // namespace launcher
