/*
 * Runs HttpSession over HTTPS against a LoopbackServer whose certificate comes from a throwaway
 * TestCa, checking which trust settings accept it and which redirects are followed. The fixture
 * builds the CA, a server certified for three names, and one session shared by each test;
 * trusting() gives options that trust only the given CA's certificate file. Many tests read the
 * request count of the target server to prove that a refused handshake or redirect never sent a
 * request there.
 */
#include "launcher/net/HttpSession.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

using test::LoopbackServer;
using test::TestCa;

constexpr const char* kAgent = "VelmoraLauncher/1.7.21 (test)";

class HttpSessionTls : public ::testing::Test {
protected:
    // No total limit and no cancel callback are set; the connect and silence limits only guard
    // against a hang.
    RequestOptions trusting(const TestCa& authority) const {
        RequestOptions options;
        options.connectTimeout = std::chrono::seconds(5);
        options.silenceTimeout = std::chrono::seconds(10);
        options.trust = TlsTrust::only(authority.certPath().string());
        return options;
    }

    // ca is declared before server, so it is built first, as the server's initializer calls
    // ca.issue.
    TestCa ca;
    LoopbackServer server{ca.issue({"localhost", "127.0.0.1", "*.velmora.test"})};
    HttpSession session{{.userAgent = kAgent}};
};

TEST_F(HttpSessionTls, TrustingOnlyTheTestCaReachesTheService) {
    server.reply("/launcher/stable.json", 200, "{}");

    const auto result = session.get(server.url("/launcher/stable.json"), trusting(ca));

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, "{}");
}

TEST_F(HttpSessionTls, NormalTrustRefusesACaOutsideTheSystemStore) {
    server.reply("/a", 200, "x");
    auto options = trusting(ca);
    options.trust = TlsTrust::normal();

    const auto result = session.get(server.url("/a"), options);

    ASSERT_FALSE(result.ok());
    // The test CA is not in the system store, so normal trust fails the handshake. The message
    // names the URL, and no request is sent.
    EXPECT_EQ(result.error->kind, HttpError::Kind::Tls);
    EXPECT_NE(result.error->message.find(server.url("/a")), std::string::npos);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpSessionTls, AnotherCaIsNotTrusted) {
    server.reply("/a", 200, "x");
    TestCa other;

    const auto result = session.get(server.url("/a"), trusting(other));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Tls);
    EXPECT_EQ(server.requestCount(), 0u);
}

// An unreadable bundle gives a Tls error, not Usage, because nothing is trusted.
TEST_F(HttpSessionTls, ACaBundleThatCannotBeReadTrustsNothing) {
    server.reply("/a", 200, "x");
    auto options = trusting(ca);
    options.trust = TlsTrust::only(ca.certPath().string() + ".missing");

    const auto result = session.get(server.url("/a"), options);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Tls);
}

TEST_F(HttpSessionTls, HostNameMustMatchTheCertificate) {
    // This certificate names only another host, so connecting by the loopback address must fail
    // host verification before any request.
    LoopbackServer elsewhere(ca.issue({"download.velmora.test"}));
    elsewhere.reply("/a", 200, "x");

    const auto result = session.get(elsewhere.url("/a"), trusting(ca));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Tls);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(HttpSessionTls, HostNameFromTheCertificateIsAccepted) {
    server.reply("/a", 200, "x");

    // The URL uses a name that the certificate lists, in place of the IP address.
    const auto result = session.get(server.urlWithHost("localhost", "/a"), trusting(ca));

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.body, "x");
}

TEST_F(HttpSessionTls, OneConnectionServesTheSessionsRequests) {
    server.reply("/launcher/stable.json", 200, "{}");
    server.reply("/launcher/stable.json.sig", 200, "sig");

    ASSERT_TRUE(session.get(server.url("/launcher/stable.json"), trusting(ca)).ok());
    ASSERT_TRUE(session.get(server.url("/launcher/stable.json.sig"), trusting(ca)).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The same client port on both requests shows that the second one reused the first connection.
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
}

TEST_F(HttpSessionTls, GetFollowsARedirectToHttps) {
    server.redirect("/old", server.url("/new"), 301);
    server.reply("/new", 200, "here");

    const auto result = session.get(server.url("/old"), trusting(ca));

    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, "here");
    // effectiveUrl reports where the redirect chain ended, not the URL that was asked for.
    EXPECT_EQ(result.response.effectiveUrl, server.url("/new"));
}

TEST_F(HttpSessionTls, RedirectNeedingOtherCertificatesStopsBeforeTheRequest) {
    // The test CA is trusted for 127.0.0.1 only; "localhost" needs the normal
    // trust, so a redirect there must not be verified with the test CA.
    LoopbackServer other{ca.issue({"localhost"})};
    other.reply("/new", 200, "must not be reached");
    server.redirect("/old", other.urlWithHost("localhost", "/new"), 302);
    server.reply("/same", 200, "fine");
    server.redirect("/stay", server.url("/same"), 302);

    RequestOptions options = trusting(ca);
    const TlsTrust testTrust = options.trust;
    options.trustFor = [testTrust](std::string_view url) {
        return url.find("//127.0.0.1:") != std::string_view::npos ? testTrust : TlsTrust::normal();
    };

    const auto refused = session.get(server.url("/old"), options);
    ASSERT_FALSE(refused.ok());
    // The refusal must be a Redirect error raised before connecting, not a Tls error from a
    // handshake that was attempted.
    EXPECT_EQ(refused.error->kind, HttpError::Kind::Redirect) << refused.error->message;
    EXPECT_EQ(other.requestCount(), 0u);

    const auto followed = session.get(server.url("/stay"), options);
    ASSERT_TRUE(followed.ok()) << followed.error->message;
    EXPECT_EQ(followed.response.body, "fine");
}

TEST_F(HttpSessionTls, AUrlWithANulCharacterIsNotRequested) {
    // The NUL byte sits in the middle of the URL; the request must be refused as Usage before any
    // connection.
    const std::string url = server.url("/x") + std::string(1, '\0') + ".velmora.test/";
    const auto result = session.get(url, trusting(ca));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Usage);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpSessionTls, GetFollowsNoRedirectWhenAskedNotTo) {
    server.redirect("/old", server.url("/new"), 302);
    auto options = trusting(ca);
    options.followRedirects = false;

    const auto result = session.get(server.url("/old"), options);

    // With redirects off, the 302 is returned as a successful result, and its Location header
    // tells the caller where to go.
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 302);
    EXPECT_EQ(findHeader(result.response.headers, "Location"), server.url("/new"));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpSessionTls, RedirectToPlainHttpIsRefusedOutsideDevelopmentMode) {
    LoopbackServer plain;
    plain.reply("/new", 200, "plain");
    server.redirect("/old", plain.url("/new"), 302);

    const auto result = session.get(server.url("/old"), trusting(ca));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Redirect);
    EXPECT_EQ(plain.requestCount(), 0u);

    // allowHttpRedirects lets the same HTTPS-to-HTTP hop go through, and the plain server then
    // gets exactly one request.
    HttpSession development({.userAgent = kAgent, .allowHttpRedirects = true});
    const auto allowed = development.get(server.url("/old"), trusting(ca));

    ASSERT_TRUE(allowed.ok()) << allowed.error->message;
    EXPECT_EQ(allowed.response.body, "plain");
    EXPECT_EQ(plain.requestCount(), 1u);
}

TEST_F(HttpSessionTls, RedirectToAnotherSchemeIsRefusedEvenInDevelopmentMode) {
    // A non-HTTP scheme is refused even with allowHttpRedirects set, and the result body stays
    // empty.
    server.redirect("/old", "file:///etc/passwd", 302);
    HttpSession development({.userAgent = kAgent, .allowHttpRedirects = true});

    const auto result = development.get(server.url("/old"), trusting(ca));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Redirect);
    EXPECT_EQ(result.response.body, "");
}

TEST_F(HttpSessionTls, EndlessRedirectsStop) {
    server.redirect("/loop", server.url("/loop"), 302);

    const auto result = session.get(server.url("/loop"), trusting(ca));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, HttpError::Kind::Redirect);
    // Every hop requests the same path on the same server, so the count reads off the redirect
    // limit directly.
    EXPECT_EQ(server.requestCount(), 11u);  // the request and ten redirects
}

TEST_F(HttpSessionTls, PostNeverFollowsARedirect) {
    server.redirect("/auth", server.url("/elsewhere"), 302);
    server.reply("/elsewhere", 200, "x");
    HttpSession development({.userAgent = kAgent, .allowHttpRedirects = true});

    // Both the normal and the development session return the 302 as is. allowHttpRedirects has no
    // effect on posting.
    for (auto* client : {&session, &development}) {
        const auto result = client->postForm(server.url("/auth"), {{"token", "t"}}, trusting(ca));

        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_EQ(result.response.status, 302);
        EXPECT_EQ(findHeader(result.response.headers, "Location"), server.url("/elsewhere"));
        EXPECT_EQ(result.response.effectiveUrl, server.url("/auth"));
    }
    // Every recorded request went to "/auth", so neither session ever reached "/elsewhere".
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/auth");
}

}  // namespace
}  // namespace launcher::net
