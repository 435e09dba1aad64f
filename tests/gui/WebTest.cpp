/*
 * Drives a real web engine view from tests. It runs scripts and waits for their results, serves
 * pages of links from a loopback server, and waits until such a page is loaded, shown, laid out
 * and answering clicks. waitUntilTheLinksTakeClicks chains the other helpers in that order and
 * stops at the first step that fails.
 */
#include "tests/gui/WebTest.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace launcher::test {

QVariant runScript(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    // The result arrives asynchronously from the event loop; on time-out an invalid QVariant is
    // answered.
    page->runJavaScript(script, [&](const QVariant& value) { result = value; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << script.toStdString();
    return result.value_or(QVariant());
}

bool waitUntilThePageTakesClicks(QWebEngineView* view, QPoint neutral) {
    // Installs a capture-phase counter of mouse presses; the trailing `true` gives the script a
    // result to wait for.
    runScript(view->page(), QStringLiteral("window.velmoraPresses = 0;"
                                           "document.addEventListener('mousedown',"
                                           " () => ++window.velmoraPresses, true); true"));
    // Up to 60 clicks, each given half a second to register, so about 30 seconds in all.
    for (int attempt = 0; attempt < 60; ++attempt) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, neutral);
        if (waitUntil(
                [&] {
                    return runScript(view->page(), QStringLiteral("window.velmoraPresses"))
                               .toInt() > 0;
                },
                std::chrono::milliseconds(500)))
            return true;
    }
    return false;
}

std::size_t webEngineObjects(const QObject& root) {
    return root.findChildren<QWebEngineView*>().size() +
           root.findChildren<QWebEnginePage*>().size() +
           root.findChildren<QWebEngineProfile*>().size();
}

std::optional<bool> waitForLoad(QWebEngineView* view) {
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    if (!waitForSignals(finished, 1, PAGE_SHOWN))
        return std::nullopt;
    // The first recorded emission's only argument tells whether the load succeeded.
    return finished.first().first().toBool();
}

void serveLinks(LoopbackServer& server, const std::string& path, const std::vector<Link>& links) {
    std::string page = "<html><body style='margin:0'>";
    for (const Link& link : links)
        page +=
            "<a href='" + link.href + "' style='display:block;height:50px'>" + link.text + "</a>";
    page += "</body></html>";
    server.reply(path, 200, page, {{"Content-Type", "text/html"}});
}

::testing::AssertionResult waitUntilTheLinksTakeClicks(QWebEngineView* view,
                                                       const std::string& firstHref,
                                                       QPoint neutral) {
    // A time-out (nullopt) and a failed load both fail here.
    if (waitForLoad(view) != true)
        return ::testing::AssertionFailure() << "the page of links did not load";
    if (!QTest::qWaitForWindowExposed(view->window(), launcher::test::FAULT_BOUND_MS) ||
        !view->isVisible())
        return ::testing::AssertionFailure() << "the page of links is not shown";
    const bool laidOut = waitUntil(
        [&] {
            // An anchor converts to its resolved href, so a match shows the first link lies under
            // (100, 25).
            return runScript(view->page(), "String(document.elementFromPoint(100, 25))") ==
                   QString::fromStdString(firstHref);
        },
        std::chrono::seconds(30));
    if (!laidOut)
        return ::testing::AssertionFailure() << "the first link is not where the clicks go";
    if (!waitUntilThePageTakesClicks(view, neutral))
        return ::testing::AssertionFailure() << "the page of links takes no clicks";
    return ::testing::AssertionSuccess();
}

}  // namespace launcher::test
