/*
 * An in-memory credential store keyed by service and username; the username is case-folded when
 * m_foldsCase is set, and is also kept as written beside the secret. Each overridden store
 * operation first goes through fail(), which logs a Call and asks `failure` whether to refuse it.
 * Only when the call is let through does the operation touch m_entries. put, get, erase and
 * usernames reach the map directly, unlogged. The PrintTo overloads give gtest readable names for
 * operations, calls and prompts.
 */
#include "tests/support/FakeCredentialStore.h"

#include <QString>

namespace launcher::test {

FakeCredentialStore::Key FakeCredentialStore::key(const std::string& service,
                                                  const std::string& username) const {
    if (!m_foldsCase)
        return {service, username};
    // The service is never folded; with folding, "Ann" and "ANN" give one key.
    return {service, QString::fromStdString(username).toCaseFolded().toStdString()};
}

void FakeCredentialStore::put(const std::string& service, const std::string& username,
                              const std::string& secret) {
    // With folding, a put of "Bob" then one of "BOB" replaces the entry, and the spelling kept
    // becomes "BOB".
    m_entries[key(service, username)] = {username, secret};
}

std::optional<std::string> FakeCredentialStore::get(const std::string& service,
                                                    const std::string& username) const {
    const auto found = m_entries.find(key(service, username));
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.second;
}

// It replaces whatever `failure` held, so a second refuse drops the first.
void FakeCredentialStore::refuse(Op op, std::string text, std::optional<std::string> username) {
    failure = [op, text = std::move(text),
               username = std::move(username)](const Call& call) -> std::optional<std::string> {
        // List and Unlock calls carry an empty username, so a username filter catches them only
        // when it is empty too.
        if (call.op == op && (!username || call.username == *username))
            return text;
        return std::nullopt;
    };
}

void FakeCredentialStore::erase(const std::string& service, const std::string& username) {
    m_entries.erase(key(service, username));
}

std::vector<std::string> FakeCredentialStore::usernames(const std::string& service) const {
    std::vector<std::string> names;
    // Names come in key order, that is by folded name when folding, each in its last written
    // spelling.
    for (const auto& [k, entry] : m_entries) {
        if (k.first == service)
            names.push_back(entry.first);
    }
    return names;
}

std::vector<FakeCredentialStore::Call> FakeCredentialStore::callsOf(Op op) const {
    std::vector<Call> selected;
    for (const Call& call : calls) {
        if (call.op == op)
            selected.push_back(call);
    }
    return selected;
}

CredentialStatus FakeCredentialStore::fail(Op op, const std::string& service,
                                           const std::string& username, CredentialPrompt prompt) {
    // The call is logged before `failure` is asked, so refused calls appear in `calls` too, and
    // `failure` sees that very record.
    calls.push_back({op, service, username, prompt});
    const std::optional<std::string> text = failure ? failure(calls.back()) : std::nullopt;
    if (!text)
        return std::nullopt;
    // missingOnFailure wins over unreachable when both are set.
    if (missingOnFailure)
        return CredentialError::missing();
    return unreachable ? CredentialError::unreachable(*text) : CredentialError::failed(*text);
}

CredentialRead FakeCredentialStore::readEntry(const std::string& service,
                                              const std::string& username) {
    if (auto error = fail(Op::Read, service, username))
        return CredentialRead::failure(*error);
    // An absent entry reads as an empty optional, not as an error.
    return get(service, username);
}

CredentialStatus FakeCredentialStore::writeEntry(const std::string& service,
                                                 const std::string& username,
                                                 const std::string& secret) {
    if (auto error = fail(Op::Write, service, username))
        return error;
    put(service, username, secret);
    return std::nullopt;
}

CredentialStatus FakeCredentialStore::removeEntry(const std::string& service,
                                                  const std::string& username,
                                                  CredentialPrompt prompt) {
    if (auto error = fail(Op::Remove, service, username, prompt))
        return error;
    // A remove that finds nothing reports a missing entry, just as missingOnFailure makes a
    // refused call do.
    if (m_entries.erase(key(service, username)) == 0)
        return CredentialError::missing();
    return std::nullopt;
}

CredentialListing FakeCredentialStore::listEntries(const std::string& service) {
    if (auto error = fail(Op::List, service, std::string()))
        return CredentialListing::failure(*error);
    // A service absent from a count map counts zero.
    const auto counted = [&service](const std::map<std::string, std::size_t>& counts) {
        const auto found = counts.find(service);
        return found == counts.end() ? std::size_t{0} : found->second;
    };
    return CredentialEntries{usernames(service), counted(unnamed), counted(withoutUsername)};
}

CredentialStatus FakeCredentialStore::unlockEntries(const std::vector<std::string>& services) {
    for (const std::string& service : services) {
        // The first refusal returns at once, so services after it are never logged.
        if (auto error = fail(Op::Unlock, service, std::string()))
            return error;
    }
    return std::nullopt;
}

bool FakeCredentialStore::namesMatch(const std::string& service, const std::string& a,
                                     const std::string& b) const {
    // With folding, "ann" and "ANN" match; without it, only identical strings do.
    return key(service, a) == key(service, b);
}

void PrintTo(FakeCredentialStore::Op op, std::ostream* out) {
    using Op = FakeCredentialStore::Op;
    switch (op) {
        case Op::Read:
            *out << "Read";
            return;
        case Op::Write:
            *out << "Write";
            return;
        case Op::Remove:
            *out << "Remove";
            return;
        case Op::List:
            *out << "List";
            return;
        case Op::Unlock:
            *out << "Unlock";
            return;
    }
    *out << "Op " << static_cast<int>(op);
}

// Prints, for example, Remove("svc", "ann", Never).
void PrintTo(const FakeCredentialStore::Call& call, std::ostream* out) {
    PrintTo(call.op, out);
    *out << "(\"" << call.service << "\", \"" << call.username << "\", ";
    PrintTo(call.prompt, out);
    *out << ')';
}

}  // namespace launcher::test

namespace launcher {

void PrintTo(CredentialPrompt prompt, std::ostream* out) {
    *out << (prompt == CredentialPrompt::Never ? "Never" : "Allowed");
}

}  // namespace launcher
