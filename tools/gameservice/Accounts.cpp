/*
 * Reads the accounts file into Account values and turns anything malformed into a ServiceError
 * that names the file, the account's position and the key. loadAccounts checks the top-level
 * shape, hands each list item to readAccount, and then checks that usernames, and any fixed tokens
 * and gate cookies, are unique across accounts. readAccount reads through an AccountReader over
 * the item. It reads the username first, so that every later message can name the account, and it
 * rejects unknown keys before reading the rest.
 */
#include "tools/gameservice/Accounts.h"

#include "launcher/globals/Log.h"
#include "tools/gameservice/ContentFiles.h"
#include "tools/gameservice/ServiceError.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace launcher::gameservice {

namespace {

using nlohmann::json;

// Default byte limit for a text field; the username is read with 256 instead.
constexpr std::size_t MAX_TEXT = 512;

// Characters a cookie value may hold unquoted (RFC 6265 cookie-octet).
bool isCookieOctet(unsigned char c) {
    return c == 0x21 || (c >= 0x23 && c <= 0x2b) || (c >= 0x2d && c <= 0x3a) ||
           (c >= 0x3c && c <= 0x5b) || (c >= 0x5d && c <= 0x7e);
}

bool isVisibleAscii(unsigned char c) {
    return c >= 0x21 && c <= 0x7e;
}

// Converts a JSON whole number to int, or gives nullopt when the value is fractional, not a
// number, or outside int's range. For example, 3000000000 and 2.5 give nullopt, while -5 gives -5.
// Unsigned values are tested on their own because they are held as uint64 and may exceed int64.
std::optional<int> asInt(const json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= std::numeric_limits<int>::max() ? std::optional<int>(int(number))
                                                         : std::nullopt;
    }
    if (!value.is_number_integer())
        return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

template <class Allowed>
bool allOf(const std::string& text, Allowed allowed) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return allowed(static_cast<unsigned char>(c)); });
}

// Reads one account; `where` names it in messages.
class AccountReader {
public:
    // Holds only a reference to the JSON item, so a reader must not outlive it.
    AccountReader(const json& value, std::string where)
        : m_value(value), m_where(std::move(where)) {}

    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw ServiceError(m_where + ": \"" + key + "\" " + problem);
    }

    // A missing key gives "" unless it is required. An empty value is refused only when required,
    // and a value longer than `limit` bytes always fails.
    std::string text(const char* key, bool required, std::size_t limit = MAX_TEXT) const {
        const auto found = m_value.find(key);
        if (found == m_value.end()) {
            if (required)
                fail(key, "is missing");
            return {};
        }
        if (!found->is_string())
            fail(key, "must be text");
        const auto& value = found->get_ref<const std::string&>();
        if (value.empty() && required)
            fail(key, "must not be empty");
        if (value.size() > limit)
            fail(key, "is longer than " + std::to_string(limit) + " bytes");
        return value;
    }

    // A key that is present but empty fails; an absent key gives "".
    std::string optionalNonEmpty(const char* key) const {
        if (m_value.contains(key) && text(key, false).empty())
            fail(key, "must not be empty when given");
        return text(key, false);
    }

    // Gives nullopt when the key is absent, so callers can tell "not given" from false.
    std::optional<bool> flag(const char* key) const {
        const auto found = m_value.find(key);
        if (found == m_value.end())
            return std::nullopt;
        if (!found->is_boolean())
            fail(key, "must be true or false");
        return found->get<bool>();
    }

    void setWhere(std::string where) { m_where = std::move(where); }

private:
    const json& m_value;
    std::string m_where;
};

const std::set<std::string> ACCOUNT_KEYS{
    "username", "password",    "two_factor_code", "unusual_location", "status", "message",
    "token",    "gate_cookie", "gameserver",      "download",         "dist"};

Account readAccount(const json& value, std::string where) {
    if (!value.is_object())
        throw ServiceError(where + ": not a JSON object");
    AccountReader reader(value, where);
    Account account;
    account.username = reader.text("username", true, 256);
    // Space and bytes of 0x80 and above are allowed; only bytes below 0x20 and 0x7f are refused.
    if (!allOf(account.username, [](unsigned char c) { return c >= 0x20 && c != 0x7f; }))
        reader.fail("username", "must not hold control characters");
    // From here on, failure messages name the account by its username as well as by its position.
    reader.setWhere(where + " (" + quoteForLog(account.username) + ")");

    // Unknown keys are refused before any other value is read, so a misspelt key fails instead of
    // being ignored.
    for (const auto& [key, ignored] : value.items()) {
        if (!ACCOUNT_KEYS.count(key))
            reader.fail(escapeControls(key), "is not a key of an account");
    }
    account.password = reader.text("password", true);
    account.twoFactorCode = reader.optionalNonEmpty("two_factor_code");
    account.unusualLocation = reader.flag("unusual_location").value_or(false);
    // Any int is accepted, not only the known statuses; a fractional or out-of-range number fails.
    if (value.contains("status")) {
        const auto number = asInt(value.at("status"));
        if (!number)
            reader.fail("status", "must be a whole number");
        account.status = *number;
    }
    account.message = reader.text("message", false);
    account.token = reader.optionalNonEmpty("token");
    // An absent token is "" and passes this test.
    if (!allOf(account.token, isVisibleAscii))
        reader.fail("token", "must be visible ASCII characters");
    account.gateCookie = reader.optionalNonEmpty("gate_cookie");
    if (!allOf(account.gateCookie, isCookieOctet))
        reader.fail("gate_cookie", "holds a character a cookie value cannot hold");
    account.gameserver = reader.text("gameserver", false);
    account.download = reader.flag("download");
    account.dist = reader.text("dist", false);
    return account;
}

}  // namespace

std::vector<Account> loadAccounts(const std::filesystem::path& file) {
    const std::string label = file.string();
    const json document = readJsonObject(file, label);
    // Only "accounts" may appear at the top level.
    for (const auto& [key, ignored] : document.items()) {
        if (key != "accounts")
            throw ServiceError(label + ": \"" + escapeControls(key) + "\" is not a known key");
    }
    const auto list = document.find("accounts");
    if (list == document.end() || !list->is_array() || list->empty())
        throw ServiceError(label + ": \"accounts\" must be a list of at least one account");

    std::vector<Account> accounts;
    // Duplicates are checked across accounts. Empty tokens and cookies are skipped, because empty
    // means a fresh random value for each login.
    std::set<std::string> usernames, tokens, cookies;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Accounts are numbered from 1 in messages.
        const std::string where = label + ": account " + std::to_string(i + 1);
        Account account = readAccount(list->at(i), where);
        const std::string named = where + " (" + quoteForLog(account.username) + ")";
        if (!usernames.insert(account.username).second)
            throw ServiceError(named + ": the username is taken by an earlier account");
        if (!account.token.empty() && !tokens.insert(account.token).second)
            throw ServiceError(named + ": \"token\" is the same as an earlier account's");
        if (!account.gateCookie.empty() && !cookies.insert(account.gateCookie).second)
            throw ServiceError(named + ": \"gate_cookie\" is the same as an earlier account's");
        accounts.push_back(std::move(account));
    }
    return accounts;
}

}  // namespace launcher::gameservice
