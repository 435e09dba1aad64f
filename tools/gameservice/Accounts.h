#pragma once

// The accounts of the local game service: who may log in and what the login
// answers. They come from a JSON file, never from the command line:
//
//   {"accounts": [
//     {"username": "player", "password": "...", "gameserver": "play.velmora.test:7198"},
//     {"username": "tester", "password": "...", "dist": "test"},
//     {"username": "guard", "password": "...", "two_factor_code": "246810"},
//     {"username": "wanderer", "password": "...", "unusual_location": true},
//     {"username": "held", "password": "...", "status": 4, "message": "On hold."}
//   ]}

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::gameservice {

// The login statuses that the service gives itself.
inline constexpr int STATUS_LOGIN_FAILED = 1;
inline constexpr int STATUS_LOGIN_2FA = 3;
inline constexpr int STATUS_LOGIN_SUCCESS = 7;
inline constexpr int STATUS_WARDEX = 11;

struct Account {
    std::string username;
    std::string password;
    // Asked for after the password when not empty.
    std::string twoFactorCode;
    // The first login with the right password (and code) answers the
    // unusual-location notice; later ones go on as usual.
    bool unusualLocation = false;
    // What a login with the right password answers: success (7) or any
    // other status, sent as it is.
    int status = STATUS_LOGIN_SUCCESS;
    std::string message;  // sent as "message" when not empty
    // A fixed play token and gate cookie value; empty: a fresh random one
    // for every login and every pass of the gate.
    std::string token;
    std::string gateCookie;
    std::string gameserver;
    std::optional<bool> download;  // unset: whether `dist` is given
    std::string dist;

    bool downloads() const { return download.value_or(!dist.empty()); }
    // The distribution whose files the login's token opens ("" is live).
    std::string distribution() const { return downloads() ? dist : std::string(); }
};

// Reads and checks an accounts file. Throws ServiceError naming the file, the
// account and the key at fault (never a secret value).
std::vector<Account> loadAccounts(const std::filesystem::path& file);

}  // namespace launcher::gameservice
