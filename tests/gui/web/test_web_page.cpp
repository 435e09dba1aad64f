// The page class of every embedded view, with a real web engine: its link
// policy, its private profiles and its certificate hook.

#include "launcher/gui/web/CustomWebEnginePage.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher::test {
namespace {

using gui::CustomWebEnginePage;
using Nav = QWebEnginePage::NavigationType;
using Lines = std::vector<std::string>;

const HeaderList HTML{{"Content-Type", "text/html"}};

// Reaches what the page keeps to itself.
class PageProbe final : public CustomWebEnginePage {
public:
    using CustomWebEnginePage::_isTrustedTestServer;
    using CustomWebEnginePage::acceptNavigationRequest;
    using CustomWebEnginePage::CustomWebEnginePage;

    int certificateHooks() const {
        return receivers(SIGNAL(certificateError(QWebEngineCertificateError)));
    }
};

std::unique_ptr<QWebEngineView> viewOf(QWebEnginePage* page) {
    auto view = std::make_unique<QWebEngineView>();
    view->setPage(page);
    view->resize(400, 300);
    view->show();
    return view;
}

QList<QSslCertificate> chainOf(const TestLeaf& leaf) {
    return {QSslCertificate(QByteArray::fromStdString(leaf.certDer), QSsl::Der)};
}

struct LinkCase {
    const char* url;
    Nav type;
    bool mainFrame;
    bool accepted;
    bool toBrowser;
    bool blocked;  // the blocked-link line
};

TEST(CustomWebEnginePage, OnlyClickedLinksAwayFromTheNewsHostLeaveTheView) {
    setWebGlobals({});  // the news page on https://api.velmora.example
    const std::vector<LinkCase> cases{
        {"https://api.velmora.example/launcher/7", Nav::NavigationTypeLinkClicked, true, true,
         false, false},
        // The port is no part of the test.
        {"https://api.velmora.example:8443/x", Nav::NavigationTypeLinkClicked, true, true, false,
         false},
        {"https://www.velmora.example/", Nav::NavigationTypeLinkClicked, true, false, true, false},
        // A frame's link follows the same rule.
        {"https://status.velmora.example/", Nav::NavigationTypeLinkClicked, false, false, true,
         false},
        // The same host over another scheme is another place.
        {"http://api.velmora.example/launcher/", Nav::NavigationTypeLinkClicked, true, false, true,
         false},
        {"ftp://api.velmora.example/launcher/", Nav::NavigationTypeLinkClicked, true, false, false,
         true},
        {"mailto:someone@velmora.example", Nav::NavigationTypeLinkClicked, true, false, false,
         true},
        {"javascript:alert(1)", Nav::NavigationTypeLinkClicked, true, false, false, true},
        {"file:///etc/passwd", Nav::NavigationTypeLinkClicked, true, false, false, true},
        {"velmora://join/42", Nav::NavigationTypeLinkClicked, true, false, false, true},
        // Only clicks are judged.
        {"https://elsewhere.example/", Nav::NavigationTypeTyped, true, true, false, false},
        {"https://elsewhere.example/", Nav::NavigationTypeFormSubmitted, true, true, false, false},
        {"https://elsewhere.example/", Nav::NavigationTypeBackForward, true, true, false, false},
        {"https://elsewhere.example/", Nav::NavigationTypeReload, true, true, false, false},
        {"https://elsewhere.example/", Nav::NavigationTypeRedirect, true, true, false, false},
        {"file:///etc/passwd", Nav::NavigationTypeOther, false, true, false, false},
    };
    QObject owner;
    PageProbe page(&owner);
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " +
                     QVariant::fromValue(c.type).toString().toStdString());
        StandInOpener opener;
        LogRecorder log;
        const QUrl url(QString::fromLatin1(c.url));

        EXPECT_EQ(page.acceptNavigationRequest(url, c.type, c.mainFrame), c.accepted);

        EXPECT_EQ(opener.opened(), c.toBrowser ? Lines{c.url} : Lines{});
        EXPECT_EQ(log.lines(), c.blocked ? Lines{":CustomWebEnginePage: Blocked link: " +
                                                 url.toString().toStdString()}
                                         : Lines{});
    }
}

// The news page, served on loopback and shown on screen in a view of its
// own, with three links of 50 px each: to another host, to a mail address
// and to another page of the news host, which `inside` answers.
struct LinkPage {
    LoopbackServer server;
    const std::string outside = server.urlWithHost("localhost", "/elsewhere");
    const std::string news = server.url("/launcher/");
    QObject owner;
    CustomWebEnginePage* page = nullptr;
    std::unique_ptr<QWebEngineView> view;

    LinkPage(int status, const std::string& inside) {
        serveLinks(server, "/launcher/",
                   {{outside, "out"},
                    {"mailto:someone@velmora.example", "mail"},
                    {"/launcher/inside", "in"}});
        server.reply("/launcher/inside", status, inside, HTML);
        WebGlobals globals;
        globals.launcherApi = news;
        setWebGlobals(globals);
        page = new CustomWebEnginePage(&owner);
        view = viewOf(page);
        view->setUrl(QUrl(QString::fromStdString(news)));
        EXPECT_TRUE(waitUntilTheLinksTakeClicks(view.get(), outside, QPoint(100, 250)));
    }
    void click(int y) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
    }
};

TEST(CustomWebEnginePage, RealClicksOnAServedPage) {
    LinkPage p(200, "<html><body>second</body></html>");
    StandInOpener opener;
    LogRecorder log;

    // To another host: the system browser, and the view stays.
    p.click(25);
    ASSERT_TRUE(waitUntil([&] { return !opener.handedSoFar().empty(); }));
    EXPECT_EQ(opener.opened(), Lines{p.outside});
    EXPECT_EQ(p.view->url(), QUrl(QString::fromStdString(p.news)));

    // Another scheme: dropped, with its line.
    p.click(75);
    ASSERT_TRUE(waitUntil([&] { return !log.lines().empty(); }));
    EXPECT_EQ(log.lines(),
              Lines{":CustomWebEnginePage: Blocked link: mailto:someone@velmora.example"});

    // The news host itself: the view follows. (A refused click is reported
    // as a load that failed, so only the success counts here.)
    QSignalSpy finished(p.view.get(), &QWebEngineView::loadFinished);
    p.click(125);
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(finished.begin(), finished.end(),
                           [](const QList<QVariant>& ok) { return ok.first().toBool(); });
    }));
    EXPECT_EQ(p.view->url(), QUrl(QString::fromStdString(p.server.url("/launcher/inside"))));
    EXPECT_EQ(opener.opened().size(), 1u);
    for (const auto& request : p.server.requests())
        EXPECT_NE(request.path, "/elsewhere");
}

// An outside link that nothing opens (no opener on the search path, or one
// that ends saying no browser took it) is named on the window's status
// line; an opener that opened says nothing.
TEST(CustomWebEnginePage, AnOutsideLinkThatNothingOpensIsNamedOnTheStatusLine) {
    LinkPage p(200, "<html><body>second</body></html>");
    QStringList said;
    p.page->setStatusLine([&](const QString& text) { said << text; });
    const ScopedEnv path("PATH", "/nonexistent");
    const QString named = "No web browser could open " + QString::fromStdString(p.outside);
    p.click(25);
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{named});
    EXPECT_EQ(p.view->url(), QUrl(QString::fromStdString(p.news)));

    for (const int status : {3, 0}) {
        SCOPED_TRACE(status);
        said.clear();
        StandInOpener opener(status);
        p.click(25);
        ASSERT_TRUE(waitUntil([&] { return !opener.handedSoFar().empty(); }));
        EXPECT_EQ(opener.opened(), Lines{p.outside});
        EXPECT_EQ(said, status == 0 ? QStringList{} : QStringList{named});
    }
}

// The opener takes the address in its encoded form: a blank or a letter
// beyond ASCII in it would otherwise reach the browser as another address.
TEST(CustomWebEnginePage, AClickedLinkReachesTheOpenerEncoded) {
    setWebGlobals({});
    QObject owner;
    PageProbe page(&owner);
    StandInOpener opener;
    const QUrl url(QString::fromUtf8("https://elsewhere.example/caf\u00e9 menu?q=a b"));
    EXPECT_FALSE(page.acceptNavigationRequest(url, Nav::NavigationTypeLinkClicked, true));
    EXPECT_EQ(opener.opened(), Lines{"https://elsewhere.example/caf%C3%A9%20menu?q=a%20b"});
}

// A link of any length costs the status line a bounded text: with no
// opener on the search path, with one that takes it and ends saying nothing
// took it, and with one that cannot start with an argument that long.
TEST(CustomWebEnginePage, AnOutsideLinkOfAnyLengthIsShortenedOnTheStatusLine) {
    QObject owner;
    PageProbe page(&owner);
    QStringList said;
    page.setStatusLine([&](const QString& text) { said << text; });
    const struct {
        std::size_t length;
        bool opener;
        bool handed;
    } cases[] = {
        {1 << 20, false, false},
        {100'000, true, true},
        // Linux starts no program with an argument over 128 KiB.
        {1 << 20, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.opener ? " with an opener" : " without one"));
        said.clear();
        const std::string address = "https://elsewhere.example/" + std::string(c.length, 'a');
        const ScopedEnv path("PATH", "/nonexistent");
        std::optional<StandInOpener> opener;
        if (c.opener)
            opener.emplace(3);
        page.acceptNavigationRequest(QUrl(QString::fromStdString(address)),
                                     Nav::NavigationTypeLinkClicked, true);
        ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
        if (opener) {
            EXPECT_EQ(opener->opened(), c.handed ? Lines{address} : Lines{});
        }
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].startsWith("No web browser could open https://elsewhere.example/aaa"));
        EXPECT_TRUE(said[0].endsWith("..."));
        EXPECT_LE(said[0].toUtf8().size(), 26 + 200 + 3);
    }
}

// The engine reports a refused click as a failed load of the page; the page
// tells such a report from a real failure to whoever receives it.
TEST(CustomWebEnginePage, TellsARefusedClickFromAFailedLoad) {
    LinkPage p(502, "<html>Bad Gateway</html>");
    StandInOpener opener;
    // What a receiver of each report learns: the outcome, and whether the
    // page refused the navigation.
    std::vector<std::pair<bool, bool>> reports;
    QObject::connect(p.view.get(), &QWebEngineView::loadFinished,
                     [&](bool ok) { reports.emplace_back(ok, p.page->lastLoadRefused()); });
    const struct {
        int y;
        bool refused;
    } clicks[] = {{25, true}, {75, true}, {125, false}};

    for (const auto& click : clicks) {
        SCOPED_TRACE(click.y);
        const std::size_t before = reports.size();
        p.click(click.y);
        ASSERT_TRUE(waitUntil([&] { return reports.size() > before; }));
        EXPECT_EQ(reports.back(), std::make_pair(false, click.refused));
    }
    EXPECT_EQ(reports.size(), 3u);
}

TEST(CustomWebEnginePage, EachPageHasAPrivateProfileThatDiesWithIt) {
    setWebGlobals({});
    QObject owner;
    auto* page = new CustomWebEnginePage(&owner);
    auto* other = new CustomWebEnginePage(&owner);
    QWebEngineProfile* profile = page->profile();

    EXPECT_EQ(page->parent(), &owner);
    EXPECT_EQ(profile->parent(), page);
    EXPECT_TRUE(profile->isOffTheRecord());
    EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
    EXPECT_NE(other->profile(), profile);

    std::vector<std::string> gone;
    QObject::connect(page, &QObject::destroyed, [&] { gone.push_back("page"); });
    QObject::connect(profile, &QObject::destroyed, [&] { gone.push_back("profile"); });
    delete page;
    EXPECT_EQ(gone, (std::vector<std::string>{"page", "profile"}));
    EXPECT_NE(other->profile(), QWebEngineProfile::defaultProfile());
}

TEST(CustomWebEnginePage, TwoViewsShareNoCookies) {
    LoopbackServer server;
    server.reply("/launcher/set", 200, "<html>set</html>",
                 {{"Content-Type", "text/html"}, {"Set-Cookie", "session=s3cr3t; Path=/"}});
    server.reply("/launcher/echo", 200, "<html>echo</html>", HTML);
    WebGlobals globals;
    globals.launcherApi = server.url("/launcher/");
    setWebGlobals(globals);
    QObject owner;
    auto first = viewOf(new CustomWebEnginePage(&owner));
    auto second = viewOf(new CustomWebEnginePage(&owner));
    const auto cookieOfLastEcho = [&] {
        std::optional<std::string> cookie;
        for (const auto& request : server.requests()) {
            if (request.path == "/launcher/echo")
                cookie = request.header("Cookie").value_or("");
        }
        return cookie;
    };

    first->setUrl(QUrl(QString::fromStdString(server.url("/launcher/set"))));
    ASSERT_EQ(waitForLoad(first.get()), true);
    first->setUrl(QUrl(QString::fromStdString(server.url("/launcher/echo"))));
    ASSERT_EQ(waitForLoad(first.get()), true);
    EXPECT_EQ(cookieOfLastEcho(), "session=s3cr3t");

    second->setUrl(QUrl(QString::fromStdString(server.url("/launcher/echo"))));
    ASSERT_EQ(waitForLoad(second.get()), true);
    EXPECT_EQ(cookieOfLastEcho(), "");
}

// A server of the test domain "localhost" with a leaf of `issuer`.
struct TestServer {
    TestCa ca;
    TestCa other;
    std::unique_ptr<LoopbackServer> server;

    explicit TestServer(bool leafOfTheTestCa) {
        server =
            std::make_unique<LoopbackServer>((leafOfTheTestCa ? ca : other).issue({"localhost"}));
        server->reply("/launcher/", 200, "<html><body>news</body></html>", HTML);
        WebGlobals globals;
        globals.launcherApi = server->urlWithHost("localhost", "/launcher/");
        globals.testDomain = "localhost";
        globals.caBundle = ca.certPath().string();
        setWebGlobals(globals);
    }
    QUrl url() const {
        return QUrl(QString::fromStdString(server->urlWithHost("localhost", "/launcher/")));
    }
};

TEST(CustomWebEnginePage, ATestServerWhoseLeafTheTestCaVouchesForLoads) {
    TestServer test(true);
    LogRecorder log;
    QObject owner;
    auto* page = new PageProbe(&owner);
    auto view = viewOf(page);
    EXPECT_EQ(page->certificateHooks(), 1);

    view->setUrl(test.url());
    EXPECT_EQ(waitForLoad(view.get()), true);
    EXPECT_TRUE(log.linesStartingWith(":CustomWebEnginePage:").empty()) << log.text();
    EXPECT_TRUE(log.linesStartingWith(":TestEnvironment:").empty()) << log.text();
}

TEST(CustomWebEnginePage, ALeafOfAnotherCaIsRejectedWithItsLines) {
    TestServer test(false);
    LogRecorder log;
    QObject owner;
    auto view = viewOf(new CustomWebEnginePage(&owner));

    view->setUrl(test.url());
    EXPECT_EQ(waitForLoad(view.get()), false);
    const std::string prefix =
        ":TestEnvironment: localhost:" + std::to_string(test.server->port()) +
        " failed verification against the test CA: ";
    const Lines checks = log.linesStartingWith(":TestEnvironment:");
    ASSERT_FALSE(checks.empty()) << log.text();
    EXPECT_TRUE(checks[0].starts_with(prefix)) << checks[0];
    const Lines rejections = log.linesStartingWith(":CustomWebEnginePage:");
    ASSERT_FALSE(rejections.empty());
    for (const auto& line : rejections)
        EXPECT_EQ(line, ":CustomWebEnginePage: Certificate rejected for localhost");
    EXPECT_EQ(test.server->requestCount(), 0u);
}

TEST(CustomWebEnginePage, ProductionConnectsNoCertificateHook) {
    TestCa ca;
    LoopbackServer server(ca.issue({"localhost"}));
    server.reply("/launcher/", 200, "<html>news</html>", HTML);
    WebGlobals globals;
    globals.launcherApi = server.urlWithHost("localhost", "/launcher/");
    setWebGlobals(globals);
    LogRecorder log;
    QObject owner;
    auto* page = new PageProbe(&owner);
    auto view = viewOf(page);
    EXPECT_EQ(page->certificateHooks(), 0);

    view->setUrl(QUrl(QString::fromStdString(globals.launcherApi)));
    EXPECT_EQ(waitForLoad(view.get()), false);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(server.requestCount(), 0u);
}

// A host outside the test domain is refused by the test environment itself
// as well (test_trusted_leaf), so a case here could not tell whether the
// page looks first.
TEST(CustomWebEnginePage, TheTrustOfATestServerIsCheckedWhereItIsServed) {
    TestCa ca;
    const TestLeaf leaf = ca.issue({"localhost", "127.0.0.1"});
    const TestLeaf sibling = ca.issue({"localhost"});
    LoopbackServer server(leaf);
    const std::string port = std::to_string(server.port());
    const auto local = [&](const std::string& host, const std::string& port) {
        return QUrl(QString::fromStdString("https://" + host + (port.empty() ? "" : ":" + port) +
                                           "/launcher/"));
    };
    const std::string checkFailed = ":TestEnvironment: localhost:";
    struct Case {
        const char* what;
        QUrl url;
        QList<QSslCertificate> chain;
        bool bundleGone;
        bool trusted;
        std::string logPrefix;  // empty: nothing logged
    };
    const std::vector<Case> cases{
        {"the leaf that the server presents", local("localhost", port), chainOf(leaf), false, true,
         ""},
        {"an empty chain", local("localhost", port), {}, false, false, ""},
        {"another leaf of the test CA than the server's", local("localhost", port),
         chainOf(sibling), false, false, ""},
        {"no port in the address: checked on 443", local("localhost", ""), chainOf(leaf), false,
         false, checkFailed + "443 failed verification against the test CA: "},
        {"the CA file gone", local("localhost", port), chainOf(leaf), true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::filesystem::path gone = folder / "gone.pem";
        WebGlobals globals;
        globals.testDomain = "localhost";
        globals.caBundle = c.bundleGone ? gone.string() : ca.certPath().string();
        setWebGlobals(globals);
        LogRecorder log;

        EXPECT_EQ(PageProbe::_isTrustedTestServer(c.url, c.chain), c.trusted);

        if (c.logPrefix.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            ASSERT_EQ(log.lines().size(), 1u) << log.text();
            EXPECT_TRUE(log.lines()[0].starts_with(c.logPrefix)) << log.text();
        }
    }
}

}  // namespace
}  // namespace launcher::test
