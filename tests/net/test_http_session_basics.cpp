/*
 * Drives HttpSession against a local loopback server: each test scripts replies, sends requests,
 * then checks both the result and the requests the server recorded. Together the tests fix the
 * session's contract. Error statuses are responses, not errors. Form bodies are percent-encoded.
 * The user agent goes with every kind of request. Cookies and a connection are kept per session
 * object and go with it. Redirected results carry only the final headers. Bad URLs or headers fail
 * as usage errors before anything is sent.
 */
#include "launcher/net/HttpSession.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

using test::LoopbackServer;

// The server must see this agent string verbatim.
constexpr const char* kAgent = "VelmoraLauncher/1.7.21 (test)";

// Returns fresh options with 5 s and 10 s timeouts, so a stuck request fails the test soon; other
// fields keep their defaults.
RequestOptions quick() {
    RequestOptions options;
    options.connectTimeout = std::chrono::seconds(5);
    options.silenceTimeout = std::chrono::seconds(10);
    return options;
}

TEST(HttpSessionBasics, GetReturnsStatusHeadersBodyAndSendsAgentAndExtraHeaders) {
    LoopbackServer server;
    server.reply("/feed", 200, "hello", {{"X-Feed", "7"}, {"Content-Type", "text/plain"}});
    HttpSession session({kAgent});
    auto options = quick();
    options.headers = {{"Cache-Control", "no-cache"}};

    // The query is sent unchanged, so the server sees it split into path and query, and
    // effectiveUrl keeps it whole.
    const auto result = session.get(server.url("/feed?t=123"), options);

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, "hello");
    // findHeader ignores letter case in names, so "x-feed" finds X-Feed.
    EXPECT_EQ(findHeader(result.response.headers, "x-feed"), "7");
    EXPECT_EQ(findHeader(result.response.headers, "Content-Type"), "text/plain");
    EXPECT_EQ(result.response.effectiveUrl, server.url("/feed?t=123"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/feed");
    EXPECT_EQ(requests[0].query, "t=123");
    EXPECT_EQ(requests[0].header("User-Agent"), kAgent);
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
}

// A 404 still counts as ok because a response arrived. statusError is what turns it into an error,
// naming the status and URL.
TEST(HttpSessionBasics, ErrorStatusIsAResponseNotAnError) {
    LoopbackServer server;
    server.reply("/patcher.json", 404, "no such build");
    HttpSession session({kAgent});

    const auto result = session.get(server.url("/patcher.json"), quick());

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 404);
    EXPECT_EQ(result.response.body, "no such build");
    const auto error = statusError(result.response);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "HTTP 404 for " + server.url("/patcher.json"));
}

TEST(HttpSessionBasics, PostFormSendsTheEncodedBodyAsAForm) {
    LoopbackServer server;
    server.reply("/auth", 200, "{}");
    HttpSession session({kAgent});
    // Fields are joined with & in the given order, reserved characters escaped, a space sent as
    // %20, and each UTF-8 byte encoded on its own.
    const FormFields fields = {{"token", "a+b&c=d e"}, {"name", "J\xC3\xBCrgen"}};

    const auto result = session.postForm(server.url("/auth"), fields, quick());

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "token=a%2Bb%26c%3Dd%20e&name=J%C3%BCrgen");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("User-Agent"), kAgent);
}

TEST(HttpSessionBasics, UserAgentGoesWithEveryKindOfRequest) {
    LoopbackServer server;
    server.reply("/a", 200, "x");
    HttpSession session({kAgent});

    ASSERT_TRUE(session.get(server.url("/a"), quick()).ok());
    ASSERT_TRUE(session.postForm(server.url("/a"), {{"k", "v"}}, quick()).ok());
    // The stream callback returns true to keep reading.
    ASSERT_TRUE(
        session.stream(server.url("/a"), quick(), 16, {}, [](std::string_view) { return true; })
            .ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests)
        EXPECT_EQ(request.header("User-Agent"), kAgent) << request.method;
}

TEST(HttpSessionBasics, CookiesLiveInTheSessionOnly) {
    LoopbackServer server;
    // The cookie set by /auth comes back as name=value only on the same session's later get and
    // stream requests. A new session starts without it.
    server.replyWithCookie("/auth", "gate=s3cret; Path=/; HttpOnly");
    server.reply("/linux2/patcher.json", 200, "{}");
    {
        HttpSession session({kAgent});
        ASSERT_TRUE(session.postForm(server.url("/auth"), {{"token", "t"}}, quick()).ok());
        ASSERT_TRUE(session.get(server.url("/linux2/patcher.json"), quick()).ok());
        ASSERT_TRUE(session
                        .stream(server.url("/linux2/patcher.json"), quick(), 1024, {},
                                [](std::string_view) { return true; })
                        .ok());
    }
    HttpSession nextRun({kAgent});
    ASSERT_TRUE(nextRun.get(server.url("/linux2/patcher.json"), quick()).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[1].header("Cookie"), "gate=s3cret");
    EXPECT_EQ(requests[2].header("Cookie"), "gate=s3cret");
    EXPECT_EQ(requests[3].header("Cookie"), std::nullopt);
}

TEST(HttpSessionBasics, RequestsOfASessionShareOneConnection) {
    LoopbackServer server;
    server.reply("/a", 200, "one");
    server.reply("/b", 200, "two");
    HttpSession session({kAgent});
    HttpSession other({kAgent});

    ASSERT_TRUE(session.get(server.url("/a"), quick()).ok());
    ASSERT_TRUE(session.postForm(server.url("/b"), {{"k", "v"}}, quick()).ok());
    ASSERT_TRUE(session.get(server.url("/b"), quick()).ok());
    ASSERT_TRUE(other.get(server.url("/a"), quick()).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // A matching client port on the server side means one connection served all three requests,
    // whatever their method; another session opens its own.
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
    EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);
    EXPECT_NE(requests[3].remotePort, requests[0].remotePort);
}

TEST(HttpSessionBasics, HeadersAreThoseOfTheFinalResponse) {
    LoopbackServer server;
    // A 301 with its own headers. With redirects allowed, the session follows Location and reports
    // only the final response's status, body, headers and URL.
    server.on("GET", "/old", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 301;
        response.set_header("Location", server.url("/new"));
        response.set_header("X-Hop", "1");
    });
    server.reply("/new", 200, "moved", {{"X-Final", "yes"}});
    HttpSession session({.userAgent = kAgent, .allowHttpRedirects = true});

    const auto result = session.get(server.url("/old"), quick());

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, "moved");
    EXPECT_EQ(result.response.effectiveUrl, server.url("/new"));
    EXPECT_EQ(findHeader(result.response.headers, "X-Final"), "yes");
    EXPECT_EQ(findHeader(result.response.headers, "X-Hop"), std::nullopt);
    EXPECT_EQ(findHeader(result.response.headers, "Location"), std::nullopt);
}

TEST(HttpSessionBasics, OnlyHttpAndHttpsCanBeRequested) {
    HttpSession session({kAgent});
    // Other schemes, text that is not a URL and relative paths all fail as Usage errors, with no
    // server needed.
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                                  "not a url", "/relative/path"}) {
        const auto result = session.get(url, quick());
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_EQ(result.error->kind, HttpError::Kind::Usage) << url;
    }
}

TEST(HttpSessionBasics, HeaderWithALineBreakIsRefusedBeforeAnyRequest) {
    LoopbackServer server;
    server.reply("/a", 200, "x");
    HttpSession session({kAgent});
    auto options = quick();
    // A CR LF inside a header value is refused as a Usage error, and the server receives no
    // request.
    options.headers = {{"X-Evil", "a\r\nX-Injected: 1"}};

    const auto result = session.get(server.url("/a"), options);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Usage);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace launcher::net
