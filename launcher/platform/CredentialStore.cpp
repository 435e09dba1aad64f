/*
 * Puts every argument check in front of the credential store's backend calls. The public
 * operations validate service names, usernames and secrets; when one is bad they answer a Failed
 * error without calling a backend, and otherwise pass on to the virtual readEntry, writeEntry,
 * removeEntry, listEntries and unlockEntries. The problem texts name only what was wrong, never
 * the value. read also checks any secret that a backend returns, list sorts its names and drops
 * duplicates, and sameEntry asks the backend's namesMatch only when both names are valid.
 */
#include "launcher/platform/CredentialStore.h"

#include "launcher/text/Utf8.h"

#include <algorithm>
#include <utility>

namespace launcher {
namespace {

// What no backend can pass on unchanged: a NUL ends the name in the
// system's calls, which would then reach another entry.
std::optional<std::string> textProblem(std::string_view what, std::string_view name) {
    const std::string subject = "the " + std::string(what);
    // NUL is tested first, so a name with both problems reports the NUL.
    if (name.find('\0') != std::string_view::npos)
        return subject + " holds a NUL character";
    if (!text::isValidUtf8(name))
        return subject + " is not valid UTF-8";
    return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view what, std::string_view name) {
    const std::string subject = "the " + std::string(what);
    if (name.empty())
        return subject + " is empty";
    // The limit is in bytes: 200 three-byte characters make 600 bytes and are refused, although
    // they are far fewer than 512 characters.
    if (name.size() > CredentialStore::MAX_NAME_BYTES)
        return subject + " is longer than " + std::to_string(CredentialStore::MAX_NAME_BYTES) +
               " bytes";
    return textProblem(what, name);
}

// Never quotes the secret itself: these texts end up in log lines.
std::optional<std::string> secretProblem(std::string_view what, std::string_view secret) {
    const std::string subject = "the " + std::string(what);
    // An empty secret passes; only length, NUL and UTF-8 are checked, and length comes first.
    if (secret.size() > CredentialStore::MAX_SECRET_BYTES)
        return subject + " is longer than " + std::to_string(CredentialStore::MAX_SECRET_BYTES) +
               " bytes";
    if (secret.find('\0') != std::string_view::npos)
        return subject + " holds a NUL character";
    if (!text::isValidUtf8(secret))
        return subject + " is not valid UTF-8";
    return std::nullopt;
}

std::optional<std::string> entryProblem(std::string_view service, std::string_view username) {
    // The service is checked first, so when both names are bad the error names the service.
    if (auto problem = nameProblem("credential service name", service))
        return problem;
    return nameProblem("username", username);
}

}  // namespace

CredentialError CredentialError::failed(std::string message) {
    return CredentialError{Kind::Failed, std::move(message)};
}

CredentialError CredentialError::unreachable(std::string message) {
    return CredentialError{Kind::Unreachable, std::move(message)};
}

CredentialError CredentialError::missing() {
    return CredentialError{Kind::NotFound, "no such entry in the credential store"};
}

CredentialRead CredentialStore::read(std::string_view service, std::string_view username) {
    if (auto problem = entryProblem(service, username))
        return CredentialRead::failure(CredentialError::failed(*problem));
    CredentialRead result = readEntry(std::string(service), std::string(username));
    // Only a found entry's secret is checked; a missing entry or a backend failure passes through
    // unchanged.
    if (result && result.value()) {
        if (auto problem = secretProblem("stored secret", *result.value()))
            return CredentialRead::failure(CredentialError::failed(*problem));
    }
    return result;
}

CredentialStatus CredentialStore::write(std::string_view service, std::string_view username,
                                        std::string_view secret) {
    if (auto problem = entryProblem(service, username))
        return CredentialError::failed(*problem);
    if (auto problem = secretProblem("password", secret))
        return CredentialError::failed(*problem);
    return writeEntry(std::string(service), std::string(username), std::string(secret));
}

CredentialStatus CredentialStore::remove(std::string_view service, std::string_view username,
                                         CredentialPrompt prompt) {
    if (auto problem = nameProblem("credential service name", service))
        return CredentialError::failed(*problem);
    // Empty or over-long names are written by other tools only; what the
    // backends cannot pass on unchanged stays refused.
    if (auto problem = textProblem("username", username))
        return CredentialError::failed(*problem);
    return removeEntry(std::string(service), std::string(username), prompt);
}

CredentialListing CredentialStore::list(std::string_view service) {
    if (auto problem = nameProblem("credential service name", service))
        return CredentialListing::failure(CredentialError::failed(*problem));
    CredentialListing listing = listEntries(std::string(service));
    if (!listing)
        return listing;
    CredentialEntries entries = std::move(listing).value();
    std::vector<std::string>& names = entries.names;
    // Sorting first lets std::unique drop every repeat, so {"b", "a", "b"} becomes {"a", "b"}; the
    // unnamed and withoutUsername counts stay as the backend gave them.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return entries;
}

CredentialStatus CredentialStore::unlock(const std::vector<std::string>& services) {
    for (const std::string& service : services) {
        // The first invalid service ends the call before any backend is asked.
        if (auto problem = nameProblem("credential service name", service))
            return CredentialError::failed(*problem);
    }
    return unlockEntries(services);
}

CredentialStatus CredentialStore::unlockEntries(const std::vector<std::string>&) {
    return std::nullopt;
}

bool CredentialStore::sameEntry(std::string_view service, std::string_view a,
                                std::string_view b) const {
    // Identical names match even when invalid; otherwise an invalid name never matches, so
    // namesMatch only sees valid, bounded text.
    if (a == b)
        return true;
    if (entryProblem(service, a) || entryProblem(service, b))
        return false;
    return namesMatch(std::string(service), std::string(a), std::string(b));
}

bool CredentialStore::namesMatch(const std::string&, const std::string& a,
                                 const std::string& b) const {
    return a == b;
}

}  // namespace launcher
