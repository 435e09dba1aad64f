// The login: the request as the login server receives it, what a reply
// becomes (over the loopback HTTPS service), the reply table, the guards in
// order and the distribution rules. Every test checks that its password,
// two-factor code and token never reach the output.
#include "launcher/globals/globals.h"
#include "launcher/play/LoginReply.h"
#include "launcher/play/LoginThread.h"
#include "launcher/play/PatchControl.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>
#include <QObject>
#include <QTimer>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace launcher {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::TestCa;

// Secrets of these tests: none may appear in anything the launcher writes.
const QString PASSWORD = QStringLiteral("pw-SENTINEL-7f3a &=+%");
const QString CODE = QStringLiteral("2fa-SENTINEL-5521");
const std::string TOKEN = "token-SENTINEL-c0ffee";

// Parses a reply that must be valid, failing the test with the JSON and the error otherwise. It
// returns an empty map on failure so that later checks still run.
QVariantMap parsed(const std::string& json) {
    const auto reply = parseLoginReply(json);
    EXPECT_TRUE(reply) << json << ": " << (reply ? "" : reply.error());
    return reply ? reply.value() : QVariantMap();
}

class Login : public ::testing::Test {
protected:
    // Runs after every Login test. The log must hold none of the three secrets, and not the word
    // SENTINEL that each of them contains, so a partial leak is caught too.
    void TearDown() override {
        for (const std::string& secret :
             {PASSWORD.toStdString(), CODE.toStdString(), TOKEN, std::string("SENTINEL")})
            EXPECT_EQ(log.text().find(secret), std::string::npos)
                << "a secret reached the output:\n"
                << log.text();
    }

    // Builds a service aimed at the test server's /login/ path that trusts only this fixture's CA,
    // whatever host name the callback is asked about.
    LoginService service(const LoopbackServer& server) const {
        LoginService login;
        login.url = server.url("/login/");
        // The path is copied into the lambda by value, so the trust callback keeps no reference
        // into the fixture.
        const std::string ca = this->ca.certPath().string();
        login.trust = [ca](std::string_view) { return net::TlsTrust::only(ca); };
        return login;
    }

    // Runs one login to its end; the reply, or nothing when no signal came.
    std::optional<QVariant> run(net::FormFields data, LoginService login) {
        // The thread is local, so each call returns only after its login has ended. results
        // collects every loginResult, and a second one fails the size check below.
        LoginThread thread(std::move(data), std::move(login));
        std::vector<QVariant> results;
        QObject context;
        QObject::connect(&thread, &LoginThread::loginResult, &context,
                         [&](const QVariant& reply) { results.push_back(reply); });
        thread.start();
        // Waits up to 30 s for both a finished thread and a delivered result, since either can
        // come first.
        EXPECT_TRUE(test::waitUntil([&] { return thread.isFinished() && !results.empty(); }, 30s));
        // Exactly one result for each login, including failed ones.
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? std::nullopt : std::optional(results.front());
    }

    test::LogRecorder log;
    TestCa ca;
};

// Three logins: with a code, with an empty code and with no code. Only the non-empty code adds
// gtoken, placed after the other two fields.
TEST_F(Login, TheServerReceivesTheFormInOrderWithOnlyTheUserAgent) {
    LoopbackServer server(ca.issue({"127.0.0.1"}));
    // Status 7 is success in the reply table below, and the parsed number comes back as a qint64.
    server.reply("/login/", 200, R"({"status": 7})", {{"Content-Type", "application/json"}});
    const QString name = QStringLiteral("Bob é+&=");
    for (const auto& code : {std::optional<QString>(CODE), std::optional<QString>(QString()),
                             std::optional<QString>()}) {
        const auto reply = run(loginForm(name, PASSWORD, code), service(server));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->toMap().value("status"), QVariant(7LL));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Spaces are encoded as %20, not +, and + & = % are escaped. The name's é becomes its UTF-8
    // bytes, %C3%A9.
    const std::string fields =
        "username=Bob%20%C3%A9%2B%26%3D&password=pw-SENTINEL-7f3a%20%26%3D%2B%25";
    EXPECT_EQ(requests[0].body, fields + "&gtoken=2fa-SENTINEL-5521");
    EXPECT_EQ(requests[1].body, fields);
    EXPECT_EQ(requests[2].body, fields);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/login/");
        EXPECT_EQ(request.query, "");
        EXPECT_EQ(request.header("User-Agent"), HTTP_USER_AGENT);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        // The HTTP client's own headers, and nothing the launcher adds.
        const std::set<std::string> allowed = {"host",           "user-agent",   "accept",
                                               "content-length", "content-type", "remote_addr",
                                               "remote_port",    "local_addr",   "local_port"};
        // Header names compare without case, so each is lower-cased before the lookup in allowed.
        for (const auto& [header, value] : request.headers) {
            std::string lower = header;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(allowed.contains(lower)) << header << ": " << value;
        }
    }
}

// Each failure delivers an invalid QVariant and writes exactly one log line with the fixed prefix.
// In the expected text, <url> stands for this server's login URL.
TEST_F(Login, FailedRequestsGiveNoReplyAndOneLogLine) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string log;  // the log line after ":LauncherCore: Login request failed: "
    };
    // The padding alone is MAX_REPLY_BYTES long, so with the JSON around it the body is over the
    // cap.
    const std::string big =
        R"({"status": 7, "pad": ")" + std::string(LoginThread::MAX_REPLY_BYTES, 'x') + "\"}";
    // nested(n) builds n empty arrays one inside another; for example, nested(2) is [[]].
    const auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // 64 levels still parse and are refused only because the reply is not an object, while 65
    // levels go past the parser's depth limit.
    const std::vector<Case> cases = {
        {"401 with a JSON object", 401, R"({"status": 1})", "HTTP 401 for <url>"},
        {"500", 500, "", "HTTP 500 for <url>"},
        {"not JSON", 200, "<html>\r\n</html>", "the reply is not JSON: "},
        {"a JSON array", 200, "[]", "unexpected login response"},
        {"a JSON number", 200, "7", "unexpected login response"},
        {"over the cap", 200, big, "Reply from <url> is larger than 1048576 bytes"},
        {"nested 64 levels", 200, nested(64), "unexpected login response"},
        {"nested 65 levels", 200, nested(65),
         "the reply is not JSON: nested deeper than 64 levels"},
        // Both go into the game's environment, where a NUL splits a Windows
        // block into variables of the server's choosing.
        {"a NUL in the token", 200,
         R"({"status": 7, "token": ")" + TOKEN + R"(\u0000INJECTED=1", "gameserver": "gs:1"})",
         "unexpected login response: a control character in \"token\""},
        {"a line feed in the game server", 200,
         R"({"status": 7, "token": ")" + TOKEN + R"(", "gameserver": "gs:1\nSENTINEL"})",
         "unexpected login response: a control character in \"gameserver\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's log is judged on its own, so the previous case's line is cleared first.
        log.clear();
        LoopbackServer server(ca.issue({"127.0.0.1"}));
        server.reply("/login/", c.status, c.body);
        const auto reply = run(loginForm("bob", PASSWORD, CODE), service(server));
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->isValid());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << log.text();
        std::string expected = ":LauncherCore: Login request failed: " + c.log;
        // <url> is 5 characters long and is replaced by the real URL before comparing.
        if (const auto at = expected.find("<url>"); at != std::string::npos)
            expected.replace(at, 5, server.url("/login/"));
        // Only the expected prefix is compared, since some lines carry more detail after it, such
        // as the parser's message after "the reply is not JSON: ".
        EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
        // The HTML body's CRLF must not put a carriage return into the line.
        EXPECT_EQ(lines[0].find('\r'), std::string::npos);
    }
}

TEST_F(Login, ARedirectIsAFailureAndIsNotFollowed) {
    LoopbackServer server(ca.issue({"127.0.0.1"}));
    // A 307 to another path on the same server. A request count of 1 shows /elsewhere/ was never
    // asked for.
    server.redirect("/login/", server.url("/elsewhere/"), 307);
    server.reply("/elsewhere/", 200, R"({"status": 7})");
    const auto reply = run(loginForm("bob", PASSWORD, std::nullopt), service(server));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isValid());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{":LauncherCore: Login request failed: HTTP 307 for " +
                                       server.url("/login/") + ": redirects are not followed"});
}

TEST_F(Login, UnreachableOrUntrustedServersGiveNoReply) {
    // A certificate of another CA, then nothing listening.
    TestCa other;
    // Served with a certificate from a second CA that the service does not trust. The handshake
    // fails before the server records any request.
    LoopbackServer stranger(other.issue({"127.0.0.1"}));
    stranger.reply("/login/", 200, R"({"status": 7})");
    const auto untrusted = run(loginForm("bob", PASSWORD, CODE), service(stranger));
    ASSERT_TRUE(untrusted);
    EXPECT_FALSE(untrusted->isValid());
    EXPECT_EQ(stranger.requestCount(), 0u);

    const test::ClosedPort port;
    // A service with only a URL, pointed at a port where nothing listens, so the connection is
    // refused.
    LoginService closed;
    closed.url = port.url("/login/", true);
    const auto refused = run(loginForm("bob", PASSWORD, CODE), closed);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isValid());
    // One failure line for each of the two logins.
    EXPECT_EQ(log.lines().size(), 2u) << log.text();
}

TEST_F(Login, ASilentServerNeitherFreezesTheWindowNorHangsTheLogin) {
    LoopbackServer server(ca.issue({"127.0.0.1"}));
    // The server takes the request and never answers, so only silenceTimeout ends the login.
    server.hang("/login/");
    LoginService login = service(server);
    // Shortened to 1 s so the test ends quickly.
    login.silenceTimeout = 1s;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticks every 20 ms on this thread's event loop while run() waits.
    timer.start(20);
    const auto reply = run(loginForm("bob", PASSWORD, CODE), login);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isValid());
    // The GUI thread kept turning while the request waited: one that froze
    // for the wait would show one tick at most, the missed ones merged.
    EXPECT_GE(ticks, 2);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind(":LauncherCore: Login request failed: ", 0), 0u);
}

// Whole JSON numbers become LongLong, or ULongLong above the signed range. A number written with a
// fraction, even 7.0, stays a Double. null keeps its key, holding an invalid QVariant.
TEST(LoginReplyParse, NumbersKeepWhetherTheyWereWhole) {
    const auto reply = parseLoginReply(
        R"({"a": 7, "b": 7.0, "c": -3, "d": 18446744073709551615, "e": true, "f": null,)"
        R"( "g": "7", "h": [1, "x"], "i": {"j": 1.5}})");
    ASSERT_TRUE(reply);
    const QVariantMap& map = reply.value();
    const std::vector<std::pair<const char*, QMetaType::Type>> types = {
        {"a", QMetaType::LongLong},  {"b", QMetaType::Double},       {"c", QMetaType::LongLong},
        {"d", QMetaType::ULongLong}, {"e", QMetaType::Bool},         {"f", QMetaType::UnknownType},
        {"g", QMetaType::QString},   {"h", QMetaType::QVariantList}, {"i", QMetaType::QVariantMap},
    };
    for (const auto& [key, type] : types)
        EXPECT_EQ(map.value(key).typeId(), type) << key;
    EXPECT_TRUE(map.contains("f"));
    // 2^64-1, beyond qint64, is kept exact as a ULongLong rather than rounded through a double.
    EXPECT_EQ(map.value("d").toULongLong(), 18446744073709551615ULL);
    EXPECT_EQ(map.value("i").toMap().value("j").toDouble(), 1.5);
}

TEST(LoginReplyParse, ATokenOrGameServerWithAControlCharacterIsRefused) {
    // C0 controls, DEL and C1 controls; the neighbours of each range pass.
    for (const char* control : {"\\u0000", "\\n", "\\u001f", "\\u007f", "\\u0080", "\\u009f"}) {
        for (const char* member : {"token", "gameserver"}) {
            const std::string json =
                std::string(R"({"status": 7, ")") + member + R"(": "ab)" + control + R"(cd"})";
            const auto reply = parseLoginReply(json);
            ASSERT_FALSE(reply) << json;
            EXPECT_EQ(reply.error(), std::string("unexpected login response: a control "
                                                 "character in \"") +
                                         member + "\"");
        }
    }
    // Characters just outside the ranges pass in the token: backslash, space, tilde, U+00A0, é and
    // U+2028. Only token and gameserver are checked, so the line feed in message and the NUL in
    // other are accepted.
    const QString kept = QString::fromUtf8("a\\b ~\u00a0\u00e9\u2028");
    const QVariantMap reply =
        parsed(R"({"status": 7, "token": "a\\b ~\u00a0\u00e9\u2028", "gameserver": "gs:7",)"
               R"( "message": "line\nfeed", "other": "\u0000"})");
    EXPECT_EQ(reply.value("token").toString(), kept);
    EXPECT_EQ(reply.value("gameserver").toString(), "gs:7");
}

// One expected answer: the branch, the status text shown, the log line, and the message passed on.
// The last two are empty when there are none.
struct Answer {
    LoginBranch branch;
    const char* statusText;
    std::string logLine = {};
    const char* message = "";
};

TEST(LoginReplyTable, EveryStatusAndMessage) {
    // Unlisted statuses log this prefix followed by the status as written text. A missing status
    // logs -1, a string appears in single quotes, or in double quotes with the line feed escaped
    // when it holds a single quote, and 7.0 keeps its fraction.
    const std::string unknown = ":LauncherCore: Unknown login status ";
    const char* UNKNOWN = "Unknown Error. Please check your internet connection.";
    // Statuses 1, 2, 4, 5, 6, 8, 9, 10, 12 and 13 are Listed, 3 is TwoFactor, 11 is Wardex and 7
    // is success. A non-empty string message replaces the status text and is passed on, but on
    // success it is only passed on. 4294967297 is 2^32+1 and must not wrap to status 1.
    const std::vector<std::pair<std::string, Answer>> cases = {
        {R"({"status": 7, "message": "ignored"})", {LoginBranch::Success, "", "", "ignored"}},
        {R"({"status": 1})", {LoginBranch::Listed, "Incorrect Username and/or Password."}},
        {R"({"status": 2})", {LoginBranch::Listed, "A server error has occurred."}},
        {R"({"status": 4})", {LoginBranch::Listed, "Yer account is on hold."}},
        {R"({"status": 5})", {LoginBranch::Listed, "The game servers are closed for an update."}},
        {R"({"status": 6})",
         {LoginBranch::Listed, "Yer network is blocked! Please disable yer VPN."}},
        {R"({"status": 8})", {LoginBranch::Listed, "Please verify your email."}},
        {R"({"status": 9})",
         {LoginBranch::Listed, "Ye can't connect to the game using an IPv6 address."}},
        {R"({"status": 10})", {LoginBranch::Listed, "Ye are trying to login too fast."}},
        {R"({"status": 12})",
         {LoginBranch::Listed, "Ye cannot login using yer email. Please use yer username!"}},
        {R"({"status": 13})", {LoginBranch::Listed, "Yer account is awaiting approval."}},
        {R"({"status": 1, "message": "Wrong, <b>matey</b>"})",
         {LoginBranch::Listed, "Wrong, <b>matey</b>", "", "Wrong, <b>matey</b>"}},
        {R"({"status": 1, "message": ""})",
         {LoginBranch::Listed, "Incorrect Username and/or Password."}},
        {R"({"status": 1, "message": 42})",
         {LoginBranch::Listed, "Incorrect Username and/or Password."}},
        {R"({"status": 1, "message": ["a"]})",
         {LoginBranch::Listed, "Incorrect Username and/or Password."}},
        {R"({"status": 3})", {LoginBranch::TwoFactor, "Please enter yer two-factor code."}},
        {R"({"status": 3, "message": "Code from the app"})",
         {LoginBranch::TwoFactor, "Code from the app", "", "Code from the app"}},
        {R"({"status": 11})",
         {LoginBranch::Wardex,
          "Ye are logging in from a different location than usual. Please check yer email to "
          "verify your identity."}},
        {R"({"status": 11, "message": "New place"})",
         {LoginBranch::Wardex, "New place", "", "New place"}},
        {R"({})", {LoginBranch::Unlisted, UNKNOWN, unknown + "-1"}},
        {R"({"status": 0})", {LoginBranch::Unlisted, UNKNOWN, unknown + "0"}},
        {R"({"status": -1})", {LoginBranch::Unlisted, UNKNOWN, unknown + "-1"}},
        {R"({"status": 14, "message": "Later"})",
         {LoginBranch::Unlisted, "Later", unknown + "14", "Later"}},
        {R"({"status": "7"})", {LoginBranch::Unlisted, UNKNOWN, unknown + "'7'"}},
        {R"({"status": 7.0})", {LoginBranch::Unlisted, UNKNOWN, unknown + "7.0"}},
        {R"({"status": 1.5})", {LoginBranch::Unlisted, UNKNOWN, unknown + "1.5"}},
        {R"({"status": true})", {LoginBranch::Unlisted, UNKNOWN, unknown + "true"}},
        {R"({"status": null})", {LoginBranch::Unlisted, UNKNOWN, unknown + "null"}},
        {R"({"status": [7]})", {LoginBranch::Unlisted, UNKNOWN, unknown + "[7]"}},
        {R"({"status": 4294967297})", {LoginBranch::Unlisted, UNKNOWN, unknown + "4294967297"}},
        {R"({"status": 18446744073709551615})",
         {LoginBranch::Unlisted, UNKNOWN, unknown + "18446744073709551615"}},
        {R"({"status": "a\nb's"})", {LoginBranch::Unlisted, UNKNOWN, unknown + "\"a\\nb's\""}},
    };
    for (const auto& [json, expected] : cases) {
        const LoginAnswer answer = answerLogin(parsed(json));
        EXPECT_EQ(answer.branch, expected.branch) << json;
        EXPECT_EQ(answer.statusText.toStdString(), expected.statusText) << json;
        EXPECT_EQ(answer.logLine, expected.logLine) << json;
        EXPECT_EQ(answer.message.toStdString(), expected.message) << json;
    }
    // A message of any length: the status line gets a bounded part of it.
    const LoginAnswer huge =
        answerLogin(parsed(R"({"status": 1, "message": ")" + std::string(1 << 20, 'm') + "\"}"));
    // A message of 1 MiB: the status text keeps its first 200 characters and adds "...".
    EXPECT_EQ(huge.statusText.toStdString(), std::string(200, 'm') + "...");
    // An invalid QVariant, which is what a failed request delivers, means the server was not
    // reached. It gives no log line.
    const LoginAnswer none = answerLogin(QVariant());
    EXPECT_EQ(none.branch, LoginBranch::Unreachable);
    EXPECT_EQ(none.statusText.toStdString(),
              "Could not reach the account server. Please check your internet connection.");
    EXPECT_EQ(none.logLine, "");
}

TEST(LoginGuards, AreTestedInOrder) {
    // Each row holds from its own guard on; the guard it names is the first
    // that holds.
    struct Row {
        LoginGuardState state;
        LoginGuard guard;
        const char* text;
    };
    // Every condition holds and the patch is running, so the first guard, Ignore, wins.
    const LoginGuardState all{true, true, true, true, true, PATCH_RUNNING, false};
    // from(n) clears the conditions of the first n guards, so guard n is the first that can hold.
    // For example, from(3) clears the in-flight login, the blocked update and both update flags,
    // leaving gameRunning true.
    auto from = [&all](int first) {
        LoginGuardState s = all;
        if (first > 0)
            s.loginInFlight = false;
        if (first > 1)
            s.launcherUpdateBlocked = false;
        if (first > 2)
            s.updateCheckRunning = s.updateInstallExists = false;
        if (first > 3)
            s.gameRunning = false;
        // from(5) leaves a failed patch, which is retried, and from(6) a ready one, which goes on
        // to log in.
        if (first > 4)
            s.patchState = PATCH_FAILED;
        if (first > 5)
            s.patchState = PATCH_READY;
        return s;
    };
    // Either update flag alone is enough for the wait guard.
    LoginGuardState installOnly = from(3);
    installOnly.updateInstallExists = true;
    // A failed patch with a two-factor code goes to Login instead of RetryPatch.
    LoginGuardState failedWithCode = from(5);
    failedWithCode.twoFactorCode = true;
    // A patch that needs login also goes to Login.
    LoginGuardState needsLogin = from(6);
    needsLogin.patchState = PATCH_NEEDS_LOGIN;
    const std::vector<Row> rows = {
        {from(0), LoginGuard::Ignore, ""},
        {from(1), LoginGuard::RetryLauncherUpdate, ""},
        {from(2), LoginGuard::WaitForLauncherUpdate,
         "Please wait for the launcher update to finish."},
        {installOnly, LoginGuard::WaitForLauncherUpdate,
         "Please wait for the launcher update to finish."},
        {from(3), LoginGuard::GameRunning, "The game is already running."},
        {from(4), LoginGuard::WaitForPatch, "Please wait for the update to finish."},
        {from(5), LoginGuard::RetryPatch, "Retrying update..."},
        {failedWithCode, LoginGuard::Login, "Contacting Account Server..."},
        {from(6), LoginGuard::Login, "Contacting Account Server..."},
        {needsLogin, LoginGuard::Login, "Contacting Account Server..."},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(loginGuard(rows[i].state), rows[i].guard) << "row " << i;
        EXPECT_EQ(loginGuardText(rows[i].guard).toStdString(), rows[i].text) << "row " << i;
    }
}

// download counts when it is truthy. false, null, 0, 0.0, an empty string, array or object give an
// empty name and no log, while "0", "false" and [0] all count. A missing or empty dist also gives
// an empty name. Passing names are made of lower-case letters, digits and hyphens and are at most
// 32 long. Capitals, spaces, slashes and dots, é, a line feed and non-strings are refused with a
// log line.
TEST(LoginDistributionRules, DownloadValuesAndNames) {
    struct Case {
        std::string json;
        std::optional<std::string> name;  // nothing: refused
        std::string log = {};
    };
    const std::string refusing = ":LauncherCore: Refusing invalid distribution ";
    const std::vector<Case> cases = {
        {R"({"dist": "test"})", ""},
        {R"({"download": false, "dist": "test"})", ""},
        {R"({"download": null, "dist": "test"})", ""},
        {R"({"download": 0, "dist": "test"})", ""},
        {R"({"download": 0.0, "dist": "test"})", ""},
        {R"({"download": "", "dist": "test"})", ""},
        {R"({"download": [], "dist": "test"})", ""},
        {R"({"download": {}, "dist": "test"})", ""},
        {R"({"download": true, "dist": "test"})", "test"},
        {R"({"download": 1, "dist": "test"})", "test"},
        {R"({"download": 0.5, "dist": "test"})", "test"},
        {R"({"download": "0", "dist": "test"})", "test"},
        {R"({"download": "false", "dist": "test"})", "test"},
        {R"({"download": [0], "dist": "test"})", "test"},
        {R"({"download": {"a": null}, "dist": "test"})", "test"},
        {R"({"download": true})", ""},
        {R"({"download": true, "dist": ""})", ""},
        {R"({"download": true, "dist": "beta-2"})", "beta-2"},
        {R"({"download": true, "dist": ")" + std::string(32, 'a') + "\"}", std::string(32, 'a')},
        {R"({"download": true, "dist": ")" + std::string(33, 'a') + "\"}", std::nullopt,
         refusing + "'" + std::string(33, 'a') + "'"},
        {R"({"download": true, "dist": "Test"})", std::nullopt, refusing + "'Test'"},
        {R"({"download": true, "dist": "a b"})", std::nullopt, refusing + "'a b'"},
        {R"({"download": true, "dist": "../x"})", std::nullopt, refusing + "'../x'"},
        {R"({"download": true, "dist": "t\u00e9st"})", std::nullopt, refusing + "'t\xc3\xa9st'"},
        {R"({"download": true, "dist": "x\n"})", std::nullopt, refusing + "'x\\n'"},
        {R"({"download": true, "dist": 5})", std::nullopt, refusing + "5"},
        {R"({"download": true, "dist": null})", std::nullopt, refusing + "null"},
        {R"({"download": true, "dist": ["test"]})", std::nullopt, refusing + "[\"test\"]"},
    };
    for (const auto& c : cases) {
        const LoginDistribution result = loginDistribution(parsed(c.json));
        // An empty expected name means no download, which differs from a refusal, where there is
        // no name at all.
        if (c.name) {
            ASSERT_TRUE(result.name) << c.json;
            EXPECT_EQ(result.name->toStdString(), *c.name) << c.json;
        } else {
            EXPECT_FALSE(result.name) << c.json;
        }
        EXPECT_EQ(result.logLine, c.log) << c.json;
    }
}

// replyText returns the member only when it is a string; a number, null or a missing key all give
// an empty string.
TEST(LoginReplyText, OnlyTextCounts) {
    const QVariantMap reply = parsed(R"({"token": "abc", "gameserver": 5, "x": null})");
    EXPECT_EQ(replyText(reply, "token"), "abc");
    EXPECT_EQ(replyText(reply, "gameserver"), "");
    EXPECT_EQ(replyText(reply, "x"), "");
    EXPECT_EQ(replyText(reply, "missing"), "");
}

}  // namespace
}  // namespace launcher
