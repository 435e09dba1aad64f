#pragma once

// The operating system's credential store as the saved logins see it: one
// secret per (service, username). Qt-free, so that the Windows backend
// builds with MinGW on its own.

#include "launcher/globals/Expected.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// A failure of the credential store. The message goes into log lines, so it
// never holds a secret.
struct CredentialError {
    enum class Kind {
        NotFound,     // remove() of an entry that does not exist
        Unreachable,  // no store answers (no Secret Service on the session bus)
        Failed,       // anything else: locked, refused, bad input
    };

    Kind kind = Kind::Failed;
    std::string message;

    bool notFound() const { return kind == Kind::NotFound; }
    static CredentialError failed(std::string message);
    static CredentialError unreachable(std::string message);
    static CredentialError missing();
};

// No value on success.
using CredentialStatus = std::optional<CredentialError>;
// The secret, no value when there is no such entry, or the failure.
using CredentialRead = Expected<std::optional<std::string>, CredentialError>;
// What the store holds under one service.
struct CredentialEntries {
    // The username of every entry it names.
    std::vector<std::string> names;
    // Entries that it holds but does not name: a keyring loaded locked from
    // disk shows only hashed attributes. Neither gone nor reachable by name.
    std::size_t unnamed = 0;
    // Entries that it shows without a username (the launcher never writes
    // one; another program may have): no saved login, and no removal by
    // name reaches them. Not gone either.
    std::size_t withoutUsername = 0;
};
// What the store holds under one service, or the failure.
using CredentialListing = Expected<CredentialEntries, CredentialError>;

// Whether an operation may ask the player to unlock the store (a keyring's
// own prompt) when what it needs is locked.
enum class CredentialPrompt { Allowed, Never };

// Services, usernames and secrets are UTF-8 text. The public operations check
// their arguments against the limits below and answer a failure without
// reaching the store; the backends then see only valid, bounded text, but
// for the username of a removal, which may be any name that a listing gave.
class CredentialStore {
public:
    // The Windows Credential Manager's limits are the tightest: 513
    // characters for a username and 2560 bytes for a secret.
    static constexpr std::size_t MAX_NAME_BYTES = 512;
    static constexpr std::size_t MAX_SECRET_BYTES = 2048;

    CredentialStore() = default;
    virtual ~CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    [[nodiscard]] CredentialRead read(std::string_view service, std::string_view username);
    // Creates the entry or replaces its secret.
    [[nodiscard]] CredentialStatus write(std::string_view service, std::string_view username,
                                         std::string_view secret);
    // A missing entry answers a NotFound error. The username need not be one
    // that write() takes: a name that the store listed under one of our
    // services is removed as the store spells it, whoever wrote it.
    [[nodiscard]] CredentialStatus remove(std::string_view service, std::string_view username,
                                          CredentialPrompt prompt = CredentialPrompt::Allowed);
    // The username of every entry that the store holds under `service`, each
    // once, as the store spells it, and how many it holds but does not name.
    // Entries of other services never come along, whatever their names look
    // like.
    [[nodiscard]] CredentialListing list(std::string_view service);
    // Asks once for every locked entry under `services`: one prompt of the
    // store for all of them, where it has one and lets the caller ask.
    // Nothing when nothing was locked or all of it is now unlocked; a prompt
    // that was dismissed, or that no display could show, is no failure
    // either: what stays locked, the operations after it report.
    [[nodiscard]] CredentialStatus unlock(const std::vector<std::string>& services);

    // Whether the store keeps the two usernames of one service in one entry.
    // Exact comparison unless the store folds letter case (Windows).
    bool sameEntry(std::string_view service, std::string_view a, std::string_view b) const;

protected:
    virtual CredentialRead readEntry(const std::string& service, const std::string& username) = 0;
    virtual CredentialStatus writeEntry(const std::string& service, const std::string& username,
                                        const std::string& secret) = 0;
    virtual CredentialStatus removeEntry(const std::string& service, const std::string& username,
                                         CredentialPrompt prompt) = 0;
    virtual CredentialListing listEntries(const std::string& service) = 0;
    // A store whose entries cannot be locked has nothing to do.
    virtual CredentialStatus unlockEntries(const std::vector<std::string>& services);
    virtual bool namesMatch(const std::string& service, const std::string& a,
                            const std::string& b) const;
};

}  // namespace launcher
