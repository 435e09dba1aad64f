/*
 * Runs HttpSession against test servers that misbehave on purpose: they stay silent, trickle data,
 * close early, send too much, sit behind a closed port, or are reached through proxy variables
 * that point at a closed port. Each test checks that the failure comes back as a result with the
 * expected error kind and message, not as a hang. Every test starts from shortTimeouts(). Its
 * cancel callback is a last resort that ends a test as Cancelled should a time-out fail to fire.
 * The proxy fixture sets process environment variables through ScopedEnv objects that it keeps
 * alive for the whole test.
 */
#include "launcher/net/HttpSession.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SilentTcpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::LoopbackServer;
using test::ScopedEnv;
using test::SilentTcpServer;
using Kind = HttpError::Kind;
using Clock = std::chrono::steady_clock;

constexpr const char* kAgent = "VelmoraLauncher/1.7.21 (test)";

// The give-up deadline is fixed when the options are built, not when the request starts. Options
// reused for several requests therefore share one 30 s budget.
RequestOptions shortTimeouts() {
    RequestOptions options;
    options.connectTimeout = 5s;
    // Far above any pause of a loaded machine, so that only a server that
    // falls silent on purpose reaches it.
    options.silenceTimeout = 5s;
    // Should the silence time-out not work, the test ends as cancelled
    // instead of hanging.
    const auto giveUp = Clock::now() + 30s;
    // giveUp is captured by value, so the callback stays valid after this function returns.
    options.cancelled = [giveUp] { return Clock::now() > giveUp; };
    return options;
}

TEST(HttpSessionFailure, SilentServerTimesOutAfterTheSilenceTimeOut) {
    SilentTcpServer silent;
    HttpSession session({kAgent});

    const auto result = session.get(silent.url("/patcher.json"), shortTimeouts());

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::Timeout);
    // The text is exact: "5000 ms" is the 5 s silenceTimeout from shortTimeouts(), so changing
    // that value changes the expected message.
    EXPECT_EQ(result.error->message,
              "No data from " + silent.url("/patcher.json") + " for over 5000 ms");
}

TEST(HttpSessionFailure, ServerFallingSilentAfterTheHeadTimesOut) {
    LoopbackServer server;
    // The head arrives before the server stops, so the time-out must fire in the body phase of the
    // streaming path, not while waiting for the reply.
    server.hangAfterHead("/big.bz2", 200, 100000);
    HttpSession session({kAgent});

    const auto result = session.stream(server.url("/big.bz2"), shortTimeouts(), 1024, {},
                                       [](std::string_view) { return true; });

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::Timeout);
}

TEST(HttpSessionFailure, SilenceTimeOutIsNotALimitOnTheWholeExchange) {
    LoopbackServer server;
    // Six gaps of 1 s: six seconds in all, never five of silence.
    server.streamSlowly("/slow", {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff", "gggg"}, 1s);
    HttpSession session({kAgent});

    const auto result = session.get(server.url("/slow"), shortTimeouts());

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.body, "aaaabbbbccccddddeeeeffffgggg");
}

TEST(HttpSessionFailure, WholeExchangeLimitEndsATrickleThatIsNeverSilent) {
    LoopbackServer server;
    // Twenty gaps of 0.2 s: four seconds, never silent for long.
    server.streamSlowly("/trickle", std::vector<std::string>(21, "abcd"), 200ms);
    HttpSession session({kAgent});
    auto options = shortTimeouts();
    options.totalTimeout = 1500ms;

    const auto result = session.get(server.url("/trickle"), options);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::Timeout) << result.error->message;
    EXPECT_NE(result.error->message.find("1500 ms"), std::string::npos) << result.error->message;
}

TEST(HttpSessionFailure, WholeExchangeLimitCountsFromTheFirstConnectionAttempt) {
    SilentTcpServer silent;
    HttpSession session({kAgent});
    auto options = shortTimeouts();
    // With silenceTimeout at 0 ms, the test expects the 800 ms whole-exchange limit to end the
    // request. The message must say "within 800 ms", not "No data".
    options.silenceTimeout = 0ms;
    options.totalTimeout = 800ms;

    const auto result = session.get(silent.url("/bgimg/"), options);

    // Without the limit, the test's own cancel would end it.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::Timeout) << result.error->message;
    EXPECT_NE(result.error->message.find("within 800 ms"), std::string::npos)
        << result.error->message;
}

TEST(HttpSessionFailure, ClosedPortFailsToConnect) {
    ClosedPort closed;
    HttpSession session({kAgent});

    // An HTTPS URL on a closed port fails before any TLS handshake, so both schemes must report
    // Connect, and the message must name the URL.
    for (const bool https : {false, true}) {
        const auto result = session.get(closed.url("/a", https), shortTimeouts());

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->kind, Kind::Connect);
        EXPECT_NE(result.error->message.find(closed.url("/a", https)), std::string::npos);
    }
}

// A body of exactly maxBodyBytes fits, and one byte less than that is refused. An oversized body
// must leave response.body empty rather than partly filled.
TEST(HttpSessionFailure, BodyOverTheLimitIsTooLarge) {
    LoopbackServer server;
    const std::string body(1000, 'x');
    server.reply("/declared", 200, body);
    // Without a Content-Length the limit is only seen while the body arrives.
    server.on("GET", "/chunked", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                // The provider is called with growing offsets 0, 100, …, 900; at offset 1000 it
                // ends the chunked body.
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                // Each call writes at most 100 bytes, so the 1000-byte body arrives as ten chunks.
                // The result of sink.write is returned so the provider stops if the client stops
                // reading.
                return sink.write(body.data() + offset,
                                  std::min<std::size_t>(100, body.size() - offset));
            });
    });
    HttpSession session({kAgent});

    // "/declared" can be refused from its Content-Length before the body arrives. "/chunked" can
    // only be refused by counting bytes as they come.
    for (const std::string path : {"/declared", "/chunked"}) {
        auto options = shortTimeouts();
        options.maxBodyBytes = 1000;
        const auto fits = session.get(server.url(path), options);
        ASSERT_TRUE(fits.ok()) << path << ": " << fits.error->message;
        EXPECT_EQ(fits.response.body, body);

        options.maxBodyBytes = 999;
        const auto over = session.get(server.url(path), options);
        ASSERT_FALSE(over.ok()) << path;
        EXPECT_EQ(over.error->kind, Kind::TooLarge) << path;
        EXPECT_EQ(over.response.body, "") << path;
    }
}

TEST(HttpSessionFailure, ServerClosingBeforeTheDeclaredLengthIsATransferError) {
    LoopbackServer server;
    server.closeEarly("/file.bz2", 5000, std::string(1200, 'z'));
    HttpSession session({kAgent});

    // The whole-body path must turn the short reply into a Transfer error and not return the
    // partial body as a success.
    const auto whole = session.get(server.url("/file.bz2"), shortTimeouts());
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error->kind, Kind::Transfer);

    std::size_t received = 0;
    const auto streamed = session.stream(server.url("/file.bz2"), shortTimeouts(), 1000, {},
                                         [&](std::string_view chunk) {
                                             received += chunk.size();
                                             return true;
                                         });
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error->kind, Kind::Transfer);
    // With 1200 bytes sent and 1000-byte chunks, one chunk of 1000 is handed out. The 200-byte
    // rest is withheld because the transfer failed.
    EXPECT_EQ(received, 1000u);  // the full chunks only; a broken rest is not handed out
}

TEST(HttpSessionFailure, ErrorTextsCarryNoFormValuesOrCookies) {
    LoopbackServer server;
    server.replyWithCookie("/auth", "gate=c00kievalue; Path=/");
    server.closeEarly("/file", 100, "x");
    ClosedPort closed;
    HttpSession session({kAgent});
    // This first post succeeds and stores the cookie in the session, so the two later requests may
    // carry it when they fail.
    ASSERT_TRUE(
        session.postForm(server.url("/auth"), {{"token", "t0kenvalue"}}, shortTimeouts()).ok());

    const auto posted =
        session.postForm(closed.url("/auth"), {{"token", "t0kenvalue"}}, shortTimeouts());
    // "/file" closes early, so this get fails with a transfer error while the session still holds
    // the cookie.
    const auto fetched = session.get(server.url("/file"), shortTimeouts());

    for (const auto* result : {&posted, &fetched}) {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error->message.find("t0kenvalue"), std::string::npos);
        EXPECT_EQ(result->error->message.find("c00kievalue"), std::string::npos);
    }
}

// The bool parameter selects HTTPS (true) or plain HTTP (false) for the loopback server.
class HttpSessionProxy : public ::testing::TestWithParam<bool> {
protected:
    // Every variable that libcurl reads for proxies points at a closed port,
    // and nothing is exempt from them.
    void pointProxiesAt(const ClosedPort& proxy) {
        // Each proxy variable points at the closed port, so any connection made through a proxy
        // must fail to connect.
        const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            m_env.push_back(std::make_unique<ScopedEnv>(name, address.c_str()));
        for (const char* name : {"no_proxy", "NO_PROXY"})
            m_env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }

    // The ScopedEnv objects are held by unique_ptr and live until the fixture is destroyed, which
    // keeps the variables set for the whole test.
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// The direct session must succeed while the proxied one fails with Connect. A request count of 1
// shows that the proxied attempt never reached the server.
TEST_P(HttpSessionProxy, ProxyFromTheEnvironmentOnlyWhenTheSessionUsesProxies) {
    const bool https = GetParam();
    // Before the server's threads start.
    ClosedPort proxy;
    pointProxiesAt(proxy);
    test::TestCa ca;
    auto server = https ? std::make_unique<LoopbackServer>(ca.issue({"127.0.0.1"}))
                        : std::make_unique<LoopbackServer>();
    server->reply("/a", 200, "direct");
    auto options = shortTimeouts();
    // For the plain HTTP case the trust setting has no certificate to check; it only matters when
    // https is true.
    options.trust = TlsTrust::only(ca.certPath().string());

    HttpSession direct({.userAgent = kAgent, .useProxy = false});
    const auto result = direct.get(server->url("/a"), options);
    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.body, "direct");

    HttpSession proxied({.userAgent = kAgent, .useProxy = true});
    const auto failed = proxied.get(server->url("/a"), options);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->kind, Kind::Connect);
    EXPECT_EQ(server->requestCount(), 1u);
}

// The lambda names the instances "Http" and "Https" after the parameter.
INSTANTIATE_TEST_SUITE_P(Schemes, HttpSessionProxy, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace launcher::net
