#pragma once

#include "tools/gameservice/Accounts.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace launcher::gameservice {

// The service's side of logging in and of the download gate: the accounts,
// the play tokens that logins issued and the gate cookies that the gate set.
// Every note it gives is meant for the request log and holds no password,
// code, token or cookie value. Safe to use from many threads.
class Logins final {
public:
    explicit Logins(std::vector<Account> accounts);

    struct Answer {
        nlohmann::json reply;  // the body of the login reply
        std::string note;
    };
    // A login form: the password, then the two-factor code (`code`, empty
    // when none was sent), then the unusual-location notice, then the
    // account's own answer.
    Answer login(const std::string& username, const std::string& password, const std::string& code);

    struct GatePass {
        int status = 0;       // 200 passed; 400, 401 or 403 refused
        nlohmann::json body;  // {"reason": ...} when refused
        std::string cookie;   // the value to set when passed
        std::string note;
    };
    // The gate of `distribution` ("" is live) for a play token.
    GatePass passGate(const std::string& distribution, const std::string& token);

    // Whether a gate cookie value opens the files of `distribution`.
    bool opens(const std::string& cookie, const std::string& distribution) const;

    const std::vector<Account>& accounts() const { return m_accounts; }

private:
    const Account* find(const std::string& username) const;

    const std::vector<Account> m_accounts;
    mutable std::mutex m_mutex;
    std::map<std::string, const Account*> m_tokens;  // issued play token -> account
    std::map<std::string, std::string> m_cookies;    // gate cookie -> distribution
    std::set<const Account*> m_locationsVerified;
};

// 24 random bytes as hex, for tokens and cookies.
std::string randomSecret();

}  // namespace launcher::gameservice
