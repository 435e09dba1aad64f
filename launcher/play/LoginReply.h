#pragma once

// The login's rules apart from the core that hosts them: which guard a Play
// press meets, the form that is posted, and how the login server's reply is
// read. The reply is server data: every value may have any JSON type, and
// its texts reach the window only as plain text and the log only escaped.

#include "launcher/net/HttpTypes.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <optional>
#include <string>

namespace launcher {

// Status line texts of the statuses that need nothing else, by status code.
extern const std::map<int, const char*> LOGIN_STATUS_MESSAGES;

inline constexpr const char* LOGIN_UNREACHABLE_TEXT =
    "Could not reach the account server. Please check your internet connection.";
inline constexpr const char* LOGIN_UNKNOWN_TEXT =
    "Unknown Error. Please check your internet connection.";
inline constexpr const char* LOGIN_INVALID_DISTRIBUTION_TEXT =
    "Unknown Error. Invalid distribution.";
inline constexpr const char* TWO_FACTOR_STATUS_TEXT = "Please enter yer two-factor code.";
inline constexpr const char* TWO_FACTOR_TITLE = "Please enter your two-factor code to login.";
inline constexpr const char* WARDEX_NOTICE_TEXT =
    "Ye are logging in from a different location than usual. Please check yer email to verify "
    "your identity.";
inline constexpr const char* WARDEX_BOX_TEXT =
    "Check yer email to verify this location, then login again.";

// What a Play press meets first, in the order the guards are tested.
enum class LoginGuard {
    Ignore,               // a login is in flight: nothing changes
    RetryLauncherUpdate,  // a required launcher update failed: check again
    WaitForLauncherUpdate,
    GameRunning,
    WaitForPatch,
    RetryPatch,  // the last patch run failed: run it again, no login
    Login,       // post the login form
};

struct LoginGuardState {
    bool loginInFlight = false;
    bool launcherUpdateBlocked = false;
    bool updateCheckRunning = false;
    bool updateInstallExists = false;
    bool gameRunning = false;
    QString patchState;
    bool twoFactorCode = false;  // the call carries a code (the dialog's call)
};

LoginGuard loginGuard(const LoginGuardState& state);
// The status line text of a guard; empty for Ignore and RetryLauncherUpdate.
QString loginGuardText(LoginGuard guard);

// The login form's fields in order; "gtoken" only with a non-empty code.
net::FormFields loginForm(const QString& username, const QString& password,
                          const std::optional<QString>& gtoken);

// How the core answers a reply (or no reply).
enum class LoginBranch { Unreachable, Success, TwoFactor, Wardex, Listed, Unlisted };

struct LoginAnswer {
    LoginBranch branch = LoginBranch::Unreachable;
    // The status line's text (none for Success).
    QString statusText;
    // The server's message when it is non-empty text, else empty.
    QString message;
    // A line for the launcher log (the unlisted path), else empty.
    std::string logLine;
};

// `reply` is the login thread's result: a QVariantMap, or no value.
LoginAnswer answerLogin(const QVariant& reply);

// The reply's text member; empty when absent or not text.
QString replyText(const QVariantMap& reply, const char* key);

// The reply's truth rule: false, null, zero, the empty text and an empty
// list or object are false; every other value is true.
bool is_truthy(const QVariant& value);

// The distribution a successful login asks for: "" (live) unless "download"
// is true, then "dist". Nothing, with the log line, when that is not a
// valid distribution name.
struct LoginDistribution {
    std::optional<QString> name;
    std::string logLine;
};
LoginDistribution loginDistribution(const QVariantMap& reply);

// A server value as log lines show it: numbers as digits, texts quoted
// (control characters escaped), true, false, null, and lists and objects as
// JSON.
std::string literal_form(const QVariant& value);

}  // namespace launcher
