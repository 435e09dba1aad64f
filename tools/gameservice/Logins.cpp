/*
 * Checks login forms against a fixed list of accounts, issues play tokens, and trades those tokens
 * at a download gate for cookies that later requests present. login goes through the password, the
 * two-factor code, a first-time unusual-location notice and then the account's own status, and
 * only a success status records a token in m_tokens. passGate looks that token up, requires the
 * account's distribution to match, and records a cookie in m_cookies, which opens then checks. One
 * mutex guards the three shared containers, while the account vector is const, so pointers into it
 * stay valid for the object's life.
 */
#include "tools/gameservice/Logins.h"

#include "launcher/globals/Log.h"
#include "launcher/text/Ascii.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace launcher::gameservice {

namespace {

// The size is checked first because CRYPTO_memcmp compares one fixed length of both buffers; for
// equal sizes its time does not depend on where the bytes differ.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Every note that names a user goes through quoteForLog.
std::string who(const std::string& username) {
    return "login " + quoteForLog(username) + ": ";
}

}  // namespace

// 24 bytes from OpenSSL's generator become 48 lower-case hex characters; a generator failure
// throws instead of returning anything.
std::string randomSecret() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes");
    return text::hexLower(bytes);
}

Logins::Logins(std::vector<Account> accounts) : m_accounts(std::move(accounts)) {}

// A linear scan: with duplicate usernames the first in the vector wins.
const Account* Logins::find(const std::string& username) const {
    for (const auto& account : m_accounts) {
        if (account.username == username)
            return &account;
    }
    return nullptr;
}

Logins::Answer Logins::login(const std::string& username, const std::string& password,
                             const std::string& code) {
    const Account* account = find(username);
    // Not the name: a password typed into the wrong field must not reach the log.
    if (!account)
        return {{{"status", STATUS_LOGIN_FAILED}}, "login: no such account"};
    if (!sameSecret(password, account->password))
        return {{{"status", STATUS_LOGIN_FAILED}}, who(username) + "wrong password"};
    // An account without a code skips this step. An empty code gets STATUS_LOGIN_2FA with no
    // message, asking for one; a wrong code gets the same status plus a message.
    if (!account->twoFactorCode.empty()) {
        if (code.empty())
            return {{{"status", STATUS_LOGIN_2FA}}, who(username) + "two-factor code asked"};
        if (!sameSecret(code, account->twoFactorCode)) {
            return {{{"status", STATUS_LOGIN_2FA},
                     {"message", "That two-factor code is not right. Please try again."}},
                    who(username) + "wrong two-factor code"};
        }
    }

    // Everything below touches the shared location set and token map.
    const std::lock_guard lock(m_mutex);
    // insert's second is true only the first time this account gets here, so its first correct
    // login answers STATUS_WARDEX and the next one goes on to the account's status.
    if (account->unusualLocation && m_locationsVerified.insert(account).second)
        return {{{"status", STATUS_WARDEX}}, who(username) + "unusual location"};

    nlohmann::json reply{{"status", account->status}};
    if (!account->message.empty())
        reply["message"] = account->message;
    // Any status other than success answers with the account's status and message and issues no
    // token.
    if (account->status != STATUS_LOGIN_SUCCESS)
        return {reply, who(username) + "status " + std::to_string(account->status)};

    // A fixed token from the account is reused, otherwise a fresh one is made; earlier tokens stay
    // in the map and keep working.
    const std::string token = account->token.empty() ? randomSecret() : account->token;
    m_tokens[token] = account;
    reply["token"] = token;
    reply["gameserver"] = account->gameserver;
    reply["download"] = account->downloads();
    reply["dist"] = account->dist;
    // The note names the distribution, with an empty name shown as the live game.
    return {reply, who(username) + "success, files of " +
                       (account->distribution().empty() ? std::string("the live game")
                                                        : quoteForLog(account->distribution()))};
}

Logins::GatePass Logins::passGate(const std::string& distribution, const std::string& token) {
    // An empty token is refused with 400 before the lock is taken.
    if (token.empty())
        return {400, {{"reason", "no token"}}, {}, "gate: no token"};
    const std::lock_guard lock(m_mutex);
    const auto found = m_tokens.find(token);
    if (found == m_tokens.end())
        return {401, {{"reason", "unknown token"}}, {}, "gate: unknown token"};
    const Account& account = *found->second;
    // The token only opens its own account's gate: a token of an account whose distribution is ""
    // gets 403 at the gate of "beta".
    if (account.distribution() != distribution) {
        return {403,
                {{"reason", "this login is not for these files"}},
                {},
                "gate: refused the token of " + quoteForLog(account.username)};
    }
    const std::string cookie = account.gateCookie.empty() ? randomSecret() : account.gateCookie;
    // The cookie is tied to the distribution whose gate issued it.
    m_cookies[cookie] = distribution;
    return {200, {{"status", "ok"}}, cookie, "gate: passed for " + quoteForLog(account.username)};
}

bool Logins::opens(const std::string& cookie, const std::string& distribution) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_cookies.find(cookie);
    // A cookie from one distribution's gate does not open another's files.
    return found != m_cookies.end() && found->second == distribution;
}

}  // namespace launcher::gameservice
