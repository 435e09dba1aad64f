/*
 * Validates service names, usernames and secrets before any call reaches readEntry, writeEntry or
 * removeEntry, and turns each rejection into a Failed CredentialError whose message names the part
 * that failed. Reads are checked on the way out as well, so a stored secret that breaks the same
 * rules is reported as a failure instead of being returned. sameEntry accepts identical names at
 * once and asks namesMatch only about two valid ones.
 */
#include "launcher/core/CredentialStore.h"

#include <utility>

namespace launcher {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // `extra` is the count of continuation bytes and `min` the smallest code point that length
        // may encode, used to reject overlong forms.
        std::size_t extra = 0;
        char32_t min = 0;
        char32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1, min = 0x80, point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, min = 0x800, point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, min = 0x10000, point = c & 0x07;
        } else {
            return false;
        }
        // The bytes from i on must number more than `extra`; a two-byte lead at the last index
        // leaves size - i equal to 1, so it is rejected as cut short.
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // For bytes C3 A9: point starts as 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at
            // least min 0x80 and is accepted; C0 80 gives 0 and is rejected as overlong.
            point = (point << 6) | (next & 0x3f);
        }
        if (point < min || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> nameProblem(std::string_view what, std::string_view name) {
    const std::string subject = "the " + std::string(what);
    if (name.empty())
        return subject + " is empty";
    if (name.size() > CredentialStore::MAX_NAME_BYTES)
        return subject + " is longer than " + std::to_string(CredentialStore::MAX_NAME_BYTES) +
               " bytes";
    if (name.find('\0') != std::string_view::npos)
        return subject + " holds a NUL character";
    if (!isUtf8(name))
        return subject + " is not valid UTF-8";
    return std::nullopt;
}

// Never quotes the secret itself: these texts end up in log lines.
std::optional<std::string> secretProblem(std::string_view what, std::string_view secret) {
    const std::string subject = "the " + std::string(what);
    // Unlike names, an empty secret is allowed.
    if (secret.size() > CredentialStore::MAX_SECRET_BYTES)
        return subject + " is longer than " + std::to_string(CredentialStore::MAX_SECRET_BYTES) +
               " bytes";
    if (secret.find('\0') != std::string_view::npos)
        return subject + " holds a NUL character";
    if (!isUtf8(secret))
        return subject + " is not valid UTF-8";
    return std::nullopt;
}

std::optional<std::string> entryProblem(std::string_view service, std::string_view username) {
    if (auto problem = nameProblem("credential service name", service))
        return problem;
    return nameProblem("username", username);
}

}  // namespace

CredentialError CredentialError::failed(std::string message) {
    return CredentialError{Kind::Failed, std::move(message)};
}

CredentialError CredentialError::missing() {
    return CredentialError{Kind::NotFound, "no such entry in the credential store"};
}

CredentialRead CredentialStore::read(std::string_view service, std::string_view username) {
    if (auto problem = entryProblem(service, username))
        return CredentialRead::failure(CredentialError::failed(*problem));
    CredentialRead result = readEntry(std::string(service), std::string(username));
    // Only a successful read that holds a value is checked; a missing entry or an error passes
    // through unchanged.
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

CredentialStatus CredentialStore::remove(std::string_view service, std::string_view username) {
    if (auto problem = entryProblem(service, username))
        return CredentialError::failed(*problem);
    return removeEntry(std::string(service), std::string(username));
}

bool CredentialStore::sameEntry(std::string_view service, std::string_view a,
                                std::string_view b) const {
    if (a == b)
        return true;
    // Invalid names never match; identical strings match before any check, two empty ones
    // included.
    if (entryProblem(service, a) || entryProblem(service, b))
        return false;
    return namesMatch(std::string(service), std::string(a), std::string(b));
}

bool CredentialStore::namesMatch(const std::string&, const std::string& a,
                                 const std::string& b) const {
    // The service is ignored here and only exact byte equality counts.
    return a == b;
}

}  // namespace launcher
