// The news panel on a stand-in canvas, with a real web engine and the news
// page served on loopback.

#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/NewsPanel.h"
#include "launcher/gui/web/WebRetry.h"
#include "tests/gui/TestHosts.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <atomic>
#include <string>
#include <vector>

namespace launcher::test {
namespace {

using gui::NewsPanel;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const HeaderList HTML{{"Content-Type", "text/html"}};
const std::string NEWS = "<html><body>The harvest festival begins.</body></html>";

struct Canvas {
    LoopbackServer server;
    StatusHost canvas;

    Canvas() {
        WebGlobals globals;
        globals.launcherApi = server.url("/launcher/");
        setWebGlobals(globals);
        canvas.resize(1001, 670);
        canvas.show();
    }
    std::string newsUrl() const { return server.url("/launcher/"); }
    // Counts the requests the server has received for exactly this path, so a redirect target or a
    // link is counted apart from the news page.
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
};

// Keeps only the panel's own lines, which start with "WebView", and drops the loader's
// ":WebRetry:" lines that interleave with them.
Lines panelLines(const LogRecorder& log) {
    Lines lines;
    for (const auto& line : log.lines()) {
        if (line.starts_with("WebView"))
            lines.push_back(line);
    }
    return lines;
}

TEST(NewsPanel, HiddenUntilALoadSucceedsThenShownAfterTheRetry) {
    Canvas c;
    // A gateway error first, the news on the retry.
    std::atomic<int> served = 0;
    c.server.on("GET", "/launcher/", [&](const httplib::Request&, httplib::Response& response) {
        // served++ yields the old count, so only the first request gets the 502 and every later
        // one, the retry included, gets the news.
        if (served++ == 0) {
            response.status = 502;
            response.set_content("<html>Bad Gateway</html>", "text/html");
        } else {
            response.set_content(NEWS, "text/html");
        }
    });
    LogRecorder log;
    NewsPanel panel(&c.canvas);
    // Making the panel creates no web engine object; the view, page and loader appear only with
    // loadNews.
    EXPECT_EQ(webEngineObjects(c.canvas), 0u);

    panel.loadNews();
    QWebEngineView* view = panel.webView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parent(), &c.canvas);
    EXPECT_EQ(view->geometry(), QRect(63, 180, 340, 350));
    auto* page = qobject_cast<gui::CustomWebEnginePage*>(view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parent(), &c.canvas);
    EXPECT_EQ(page->backgroundColor(), QColor(Qt::transparent));
    // The loader is a child of the view, so it goes when the view goes.
    EXPECT_EQ(panel.newsLoader()->parent(), view);
    EXPECT_FALSE(view->isVisible());

    // The 502 page loads with a failure report, and the view stays hidden rather than showing the
    // gateway error.
    EXPECT_EQ(waitForLoad(view), false);
    EXPECT_FALSE(view->isVisible());
    // This panel's lines come before the loader's.
    EXPECT_EQ(log.lines(), (Lines{"WebView load finished: False URL: " + c.newsUrl(),
                                  "WebView failed to load the page.",
                                  ":WebRetry: News failed to load. Retrying in 3 s."}));

    // The retry comes after the 3 s named in the loader's line; only its successful load shows the
    // view.
    EXPECT_TRUE(waitUntil([&] { return view->isVisible(); }, PAGE_SHOWN));
    EXPECT_EQ(panelLines(log).back(), "WebView load finished: True URL: " + c.newsUrl());
    // The news cannot be selected with the mouse.
    EXPECT_EQ(runScript(page, "getComputedStyle(document.body).userSelect").toString(),
              QStringLiteral("none"));
}

// A clicked link that the page hands to the browser is reported by the web
// engine as a failed load; the news is still there. Four such clicks, then
// a real failure of the page: only the failure is written and retried.
TEST(NewsPanel, ClicksThatGoToTheBrowserAreNoFailedLoads) {
    Canvas c;
    // The same server under the name localhost, so the link counts as going to another host and is
    // handed to the browser.
    const std::string outside = c.server.urlWithHost("localhost", "/elsewhere");
    serveLinks(c.server, "/launcher/", {{outside, "out"}, {"/launcher/broken", "in"}});
    c.server.reply("/launcher/broken", 502, "<html>Bad Gateway</html>", HTML);
    StandInOpener opener;
    LogRecorder log;
    NewsPanel panel(&c.canvas);
    panel.loadNews();
    QWebEngineView* view = panel.webView();
    // The page must be laid out and its links must take clicks before any click is sent.
    ASSERT_TRUE(waitUntilTheLinksTakeClicks(view, outside, QPoint(100, 300)));
    QSignalSpy reports(view, &QWebEngineView::loadFinished);

    for (int click = 1; click <= 4; ++click) {
        // The click lands on the first link, to the other host; each one ends in a failure report
        // while the news stays in place.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 25));
        ASSERT_TRUE(waitForSignals(reports, click)) << "click " << click;
        EXPECT_FALSE(reports.back().first().toBool());
    }
    EXPECT_EQ(opener.opened().size(), 4u);
    EXPECT_EQ(panelLines(log), Lines{"WebView load finished: True URL: " + c.newsUrl()});
    EXPECT_TRUE(log.linesStartingWith(":WebRetry:").empty()) << log.text();
    EXPECT_EQ(panel.newsLoader()->retries(), 0);
    EXPECT_EQ(view->url(), QUrl(QString::fromStdString(c.newsUrl())));

    // The second link leads to the broken page on the news host, a real failure, which is both
    // logged and retried.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    ASSERT_TRUE(waitForSignals(reports, 5));
    EXPECT_FALSE(reports.back().first().toBool());
    EXPECT_EQ(panelLines(log).back(), "WebView failed to load the page.");
    EXPECT_EQ(log.linesStartingWith(":WebRetry:"),
              Lines{":WebRetry: News failed to load. Retrying in 3 s."});
    EXPECT_EQ(panel.newsLoader()->retries(), 1);
    // The retry loads the news again.
    EXPECT_TRUE(
        waitUntil([&] { return c.requestsFor("/launcher/") == 2; }, std::chrono::seconds(15)));
    // Its report may have come with the request: the spy holds it.
    ASSERT_TRUE(waitForSignals(reports, 6, std::chrono::seconds(20)));
    EXPECT_TRUE(reports.back().first().toBool());
}

// A link to another host that nothing on the system opens: the window's
// status line names it.
TEST(NewsPanel, AnOutsideLinkThatNothingOpensIsNamedOnTheStatusLine) {
    Canvas c;
    const std::string outside = c.server.urlWithHost("localhost", "/elsewhere");
    serveLinks(c.server, "/launcher/", {{outside, "out"}});
    NewsPanel panel(&c.canvas);
    panel.loadNews();
    QWebEngineView* view = panel.webView();
    ASSERT_TRUE(waitUntilTheLinksTakeClicks(view, outside, QPoint(100, 300)));
    // Set only after the page is loaded, so that with no browser on the path the click finds
    // nothing to open it.
    const ScopedEnv path("PATH", "/nonexistent");

    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 25));

    ASSERT_TRUE(waitUntil([&] { return !c.canvas.shown.isEmpty(); }, 30s));
    EXPECT_EQ(c.canvas.shown,
              QStringList{"No web browser could open " + QString::fromStdString(outside)});
}

TEST(NewsPanel, LoadingTheNewsTwiceMakesOneViewOnePageOneLoaderAndOneLoad) {
    Canvas c;
    c.server.reply("/launcher/", 200, NEWS, HTML);
    LogRecorder log;
    NewsPanel panel(&c.canvas);

    panel.loadNews();
    QWebEngineView* view = panel.webView();
    gui::WebRetry* loader = panel.newsLoader();
    // A second call while the first load is still running reuses the view, page and loader and
    // sends no second request.
    panel.loadNews();
    ASSERT_EQ(waitForLoad(view), true);

    EXPECT_EQ(panel.webView(), view);
    EXPECT_EQ(panel.newsLoader(), loader);
    EXPECT_EQ(c.canvas.findChildren<QWebEngineView*>().size(), 1);
    EXPECT_EQ(c.canvas.findChildren<QWebEnginePage*>().size(), 1);
    EXPECT_EQ(c.canvas.findChildren<gui::WebRetry*>().size(), 1);
    EXPECT_EQ(c.requestsFor("/launcher/"), 1u);
    EXPECT_EQ(panelLines(log), Lines{"WebView load finished: True URL: " + c.newsUrl()});
    EXPECT_TRUE(view->isVisible());
}

TEST(NewsPanel, TheLineNamesTheAddressAfterARedirect) {
    Canvas c;
    // The logged line names the address the view reached after the redirect, not the one it was
    // given.
    c.server.redirect("/launcher/", c.server.url("/launcher/today/"));
    c.server.reply("/launcher/today/", 200, NEWS, HTML);
    LogRecorder log;
    NewsPanel panel(&c.canvas);

    panel.loadNews();
    ASSERT_EQ(waitForLoad(panel.webView()), true);

    EXPECT_EQ(panelLines(log),
              Lines{"WebView load finished: True URL: " + c.server.url("/launcher/today/")});
}

}  // namespace
}  // namespace launcher::test
