#pragma once

// Shared pieces of the web-view tests, which run with a real web engine on
// an X server of their own (WebTestMain.cpp): the system browser's
// stand-in, waiting on a page and pages of links to click.

#include "tests/gui/ServiceGlobals.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWebEnginePage;
class QWebEngineView;

namespace launcher::test {

// How long a page may take to load and show: the first one waits for the
// engine's helper processes to start, which on a busy machine is slow.
// Only a fault takes longer.
inline constexpr std::chrono::seconds PAGE_SHOWN{90};

class LoopbackServer;

// Runs `script` in the page and answers its result.
QVariant runScript(QWebEnginePage* page, const QString& script);
// The web views, pages and profiles below `root`.
std::size_t webEngineObjects(const QObject& root);
// Clicks the shown page at `neutral` (a place that leads nowhere) until the
// page has seen a mouse press: under load the engine drops the input that
// comes before the page's first frame reaches it, and a test's click would
// be lost. Answers whether the page took one.
bool waitUntilThePageTakesClicks(QWebEngineView* view, QPoint neutral);
// Waits for the view's next loadFinished; its outcome, or nothing on
// time-out.
std::optional<bool> waitForLoad(QWebEngineView* view);

// A link of a served page of links.
struct Link {
    std::string href;
    std::string text;
};
// Serves at `path` a page of `links`, each a block 50 pixels high from the
// page's top down: the first lies under (100, 25), the next under (100, 75).
void serveLinks(LoopbackServer& server, const std::string& path, const std::vector<Link>& links);
// Waits until the page of links that `view` is loading is ready for real
// clicks: loaded, its window exposed and the view shown, its first link
// (`firstHref`, as the page resolves it) laid out under (100, 25), and a
// press at `neutral`, below the links, taken. A failure names the first of
// these that did not come.
::testing::AssertionResult waitUntilTheLinksTakeClicks(QWebEngineView* view,
                                                       const std::string& firstHref,
                                                       QPoint neutral);

}  // namespace launcher::test
