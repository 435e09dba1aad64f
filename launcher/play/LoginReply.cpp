/*
 * Handles the login around the account server. It decides whether an attempt may start, builds the
 * form, maps the decoded reply to a branch, status line and log line, and picks the distribution
 * to download. loginGuard comes before sending and loginForm builds the request. answerLogin and
 * loginDistribution then read the reply. Reply values are judged by their exact variant type, and
 * anything unexpected is logged in a JSON-like form through literal_form.
 */
#include "launcher/play/LoginReply.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/play/PatchControl.h"
#include "launcher/text/Escape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>

namespace launcher {

// Codes with a fixed status line. answerLogin uses the table only for codes from 0 to
// STATUS_ACCOUNT_PENDING_APPROVAL, and a nonempty server message takes the fixed text's place.
const std::map<int, const char*> LOGIN_STATUS_MESSAGES{
    {STATUS_LOGIN_FAILED, "Incorrect Username and/or Password."},
    {STATUS_SERVER_ERROR, "A server error has occurred."},
    {STATUS_ACCOUNT_DISABLED, "Yer account is on hold."},
    {STATUS_SERVER_CLOSED, "The game servers are closed for an update."},
    {STATUS_IP_BLACKLISTED, "Yer network is blocked! Please disable yer VPN."},
    {STATUS_EMAIL_NOT_VERIFIED, "Please verify your email."},
    {STATUS_IPV6_DISALLOWED, "Ye can't connect to the game using an IPv6 address."},
    {STATUS_RATE_LIMITED, "Ye are trying to login too fast."},
    {STATUS_DIST, "Ye cannot login using yer email. Please use yer username!"},
    {STATUS_ACCOUNT_PENDING_APPROVAL, "Yer account is awaiting approval."},
};

namespace {

constexpr int MAX_DIST_LENGTH = 32;

// DIST_NAME_PATTERN as a whole, checked by hand: a regular expression's "$"
// would also let a name with a final line break through.
bool validDistribution(const QString& name) {
    // Length counts UTF-16 units. "qa-2" passes, while "QA", "dev\n" and a 33-character name fail.
    if (name.isEmpty() || name.size() > MAX_DIST_LENGTH)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'))
            return false;
    }
    return true;
}

// The reply's status when it is a whole number (a JSON float, a truth value
// or a text is none; a number above the signed range is above every listed
// code as well).
std::optional<long long> integerStatus(const QVariant& status) {
    if (status.typeId() == QMetaType::LongLong)
        return status.toLongLong();
    return std::nullopt;
}

std::string shortestDouble(double value) {
    char text[32] = {};
    // Without a precision, to_chars writes the shortest text that reads back to the same double. A
    // whole value such as 2.0 comes out as "2", and the suffix below turns it into "2.0". Texts
    // holding 'e', or 'n' as in "inf" and "nan", are left as they are.
    const auto result = std::to_chars(text, text + sizeof(text), value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".en") == std::string::npos)
        out += ".0";
    return out;
}

}  // namespace

LoginGuard loginGuard(const LoginGuardState& state) {
    // Checks run in priority order and the first match decides. An attempt already in flight
    // outranks everything, and a launcher update outranks a running game or patch.
    if (state.loginInFlight)
        return LoginGuard::Ignore;
    if (state.launcherUpdateBlocked)
        return LoginGuard::RetryLauncherUpdate;
    if (state.updateCheckRunning || state.updateInstallExists)
        return LoginGuard::WaitForLauncherUpdate;
    if (state.gameRunning)
        return LoginGuard::GameRunning;
    if (state.patchState == PATCH_RUNNING)
        return LoginGuard::WaitForPatch;
    // A failed patch is retried instead of logging in, unless a two-factor code is given; then the
    // login goes ahead.
    if (state.patchState == PATCH_FAILED && !state.twoFactorCode)
        return LoginGuard::RetryPatch;
    return LoginGuard::Login;
}

QString loginGuardText(LoginGuard guard) {
    switch (guard) {
        case LoginGuard::Ignore:
        case LoginGuard::RetryLauncherUpdate:
            return {};
        case LoginGuard::WaitForLauncherUpdate:
            return QStringLiteral("Please wait for the launcher update to finish.");
        case LoginGuard::GameRunning:
            return QStringLiteral("The game is already running.");
        case LoginGuard::WaitForPatch:
            return QStringLiteral("Please wait for the update to finish.");
        case LoginGuard::RetryPatch:
            return QStringLiteral("Retrying update...");
        case LoginGuard::Login:
            return QStringLiteral("Contacting Account Server...");
    }
    return {};
}

net::FormFields loginForm(const QString& username, const QString& password,
                          const std::optional<QString>& gtoken) {
    net::FormFields fields{{"username", username.toStdString()},
                           {"password", password.toStdString()}};
    // An absent or empty gtoken adds no field, so the form holds only username and password.
    if (gtoken && !gtoken->isEmpty())
        fields.emplace_back("gtoken", gtoken->toStdString());
    return fields;
}

QString replyText(const QVariantMap& reply, const char* key) {
    const QVariant value = reply.value(QString::fromLatin1(key));
    // Any value that is not a string, such as a number or null, reads as empty; orMessage then
    // falls back to the fixed text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Truth as in a dynamic language: null, false, zero, and an empty text, list or map are false. Any
// other type counts as true.
bool is_truthy(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:  // JSON null, or absent
            return false;
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::LongLong:
            return value.toLongLong() != 0;
        case QMetaType::ULongLong:
            return value.toULongLong() != 0;
        case QMetaType::Double:
            return value.toDouble() != 0.0;
        case QMetaType::QString:
            return !value.toString().isEmpty();
        case QMetaType::QVariantList:
            return !value.toList().isEmpty();
        case QMetaType::QVariantMap:
            return !value.toMap().isEmpty();
        default:
            return true;
    }
}

std::string literal_form(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
            return "null";
        case QMetaType::Bool:
            return value.toBool() ? "true" : "false";
        case QMetaType::LongLong:
            return std::to_string(value.toLongLong());
        case QMetaType::ULongLong:
            return std::to_string(value.toULongLong());
        case QMetaType::Double:
            return shortestDouble(value.toDouble());
        case QMetaType::QString:
            return quoteForLog(value.toString().toStdString());
        default:
            break;
    }
    // Lists and maps are written as compact JSON, and other values give "?". Control characters
    // are escaped before the text reaches a log line.
    const QJsonValue json = QJsonValue::fromVariant(value);
    const QByteArray text =
        json.isArray()    ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
        : json.isObject() ? QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact)
                          : QByteArray("?");
    return escapeControls(text.toStdString());
}

LoginAnswer answerLogin(const QVariant& reply) {
    LoginAnswer answer;
    // A reply that is not a JSON object returns here with only the unreachable text set.
    if (reply.typeId() != QMetaType::QVariantMap) {
        answer.statusText = QString::fromLatin1(LOGIN_UNREACHABLE_TEXT);
        return answer;
    }
    const QVariantMap map = reply.toMap();
    answer.message = replyText(map, "message");
    // The server's own text can be of any length: the status line gets a
    // bounded part of it.
    const auto orMessage = [&answer](const char* text) {
        return answer.message.isEmpty()
                   ? QString::fromUtf8(text)
                   : QString::fromStdString(
                         text::shortened(answer.message.toStdString(), text::MAX_QUOTED_BYTES));
    };
    const bool hasStatus = map.contains(QStringLiteral("status"));
    const QVariant status = map.value(QStringLiteral("status"));
    // A missing status is taken as -1, which falls outside the listed range below. A status that
    // is not a whole number gives nullopt, which equals no code and fails the `code &&` test.
    // Either one ends in Unlisted, logged as "-1" or by its literal form.
    const auto code = hasStatus ? integerStatus(status) : std::optional<long long>(-1);
    if (code == STATUS_LOGIN_SUCCESS) {
        answer.branch = LoginBranch::Success;
    } else if (code == STATUS_LOGIN_2FA) {
        answer.branch = LoginBranch::TwoFactor;
        answer.statusText = orMessage(TWO_FACTOR_STATUS_TEXT);
    } else if (code == STATUS_WARDEX) {
        answer.branch = LoginBranch::Wardex;
        answer.statusText = orMessage(WARDEX_NOTICE_TEXT);
    } else if (code && *code >= 0 && *code <= STATUS_ACCOUNT_PENDING_APPROVAL &&
               LOGIN_STATUS_MESSAGES.contains(static_cast<int>(*code))) {
        answer.branch = LoginBranch::Listed;
        answer.statusText = orMessage(LOGIN_STATUS_MESSAGES.at(static_cast<int>(*code)));
    } else {
        answer.branch = LoginBranch::Unlisted;
        answer.statusText = orMessage(LOGIN_UNKNOWN_TEXT);
        answer.logLine = ":LauncherCore: Unknown login status " +
                         (hasStatus ? literal_form(status) : std::string("-1"));
    }
    return answer;
}

LoginDistribution loginDistribution(const QVariantMap& reply) {
    LoginDistribution result;
    // When download is false, zero, null or absent, the name is empty text and no log line is
    // made.
    if (!is_truthy(reply.value(QStringLiteral("download")))) {
        result.name = QString();
        return result;
    }
    const QVariant dist = reply.value(QStringLiteral("dist"));
    const bool isText = dist.typeId() == QMetaType::QString;
    // A missing dist and an empty text both give an empty name. A valid text gives itself.
    // Anything else, such as a number or "QA", sets no name and logs the refusal.
    if (!reply.contains(QStringLiteral("dist")) || (isText && dist.toString().isEmpty())) {
        result.name = QString();
    } else if (isText && validDistribution(dist.toString())) {
        result.name = dist.toString();
    } else {
        result.logLine = ":LauncherCore: Refusing invalid distribution " + literal_form(dist);
    }
    return result;
}

}  // namespace launcher
