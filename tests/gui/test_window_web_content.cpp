// The main window's web views on the real canvas, built by its facade, on an
// X server with a real web engine: nothing of the web engine exists before
// the window's first paint, the popup makes none until it is asked for,
// the news panel shows only after a load succeeds, and the popup leaves the
// screen with the window and comes back with it.

#include "launcher/gui/CloseButton.h"
#include "launcher/gui/ReleaseNotesApiView.h"
#include "launcher/gui/WindowEnvironment.h"
#include "tests/core/LogRecorder.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/TestWindow.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <optional>
#include <string>

namespace launcher::test {
namespace {

const HeaderList HTML{{"Content-Type", "text/html"}};

struct Service {
    LoopbackServer server;
    TempDir data;

    Service() {
        server.reply("/releasenotes/", 200, "<html><body>Notes</body></html>", HTML);
        server.reply("/launcher/bgimg/", 404);
        WebGlobals globals;
        globals.launcherApi = server.url("/launcher/");
        globals.releaseNotesApi = server.url("/releasenotes/");
        globals.background = server.url("/launcher/bgimg/");
        setWebGlobals(globals);
    }
    gui::WindowEnvironment environment() const {
        gui::WindowEnvironment environment =
            windowEnvironment(Platform::Linux, false, gui::openGLAvailable());
        environment.dataDir = QString::fromStdString(data.str());
        return environment;
    }
};

// What the core does on the first paint, for the two jobs of the canvas.
void queueFirstPaintJobs(gui::SubFrame* canvas) {
    QTimer::singleShot(0, canvas, &gui::SubFrame::loadBackground);
    QTimer::singleShot(0, canvas, &gui::SubFrame::loadNews);
}

TEST(WindowWebContent, NoWebEngineObjectBeforeTheFirstPaintAndNoneForThePopupUnlessAsked) {
    Service service;
    service.server.reply("/launcher/", 200, "<html><body>News</body></html>", HTML);
    TestWindow w(service.environment());
    gui::SubFrame* canvas = w.canvas();
    std::optional<std::size_t> atFirstPaint;
    QObject::connect(canvas, &gui::SubFrame::firstPainted, canvas, [&] {
        atFirstPaint = webEngineObjects(*w.window());
        queueFirstPaintJobs(canvas);
    });
    EXPECT_EQ(webEngineObjects(*w.window()), 0u);
    EXPECT_EQ(canvas->webView(), nullptr);

    w.show();
    ASSERT_TRUE(waitUntil([&] { return atFirstPaint.has_value(); }));
    EXPECT_EQ(*atFirstPaint, 0u);
    ASSERT_TRUE(waitUntil([&] { return canvas->webView() && canvas->webView()->isVisible(); }));
    // The news panel's view, page and profile, and nothing more.
    EXPECT_EQ(w.window()->findChildren<QWebEngineView*>().size(), 1);
    EXPECT_EQ(w.window()->findChildren<QWebEnginePage*>().size(), 1);
    EXPECT_EQ(w.window()->findChildren<QWebEngineProfile*>().size(), 1);
    EXPECT_EQ(webEngineObjects(*canvas->showRelease()), 0u);

    // The patcher asks for the release notes.
    w.gui.doRelease(true);
    EXPECT_TRUE(canvas->showRelease()->isVisible());
    EXPECT_EQ(webEngineObjects(*canvas->showRelease()), 3u);
    EXPECT_EQ(waitForLoad(canvas->showRelease()->releasenotesApiView()), true);
}

TEST(WindowWebContent, TheNewsPanelIsHiddenUntilALoadSucceeds) {
    Service service;
    std::atomic<int> served = 0;
    service.server.on("GET", "/launcher/",
                      [&](const httplib::Request&, httplib::Response& response) {
                          if (served++ == 0) {
                              response.status = 502;
                              response.set_content("<html>Bad Gateway</html>", "text/html");
                          } else {
                              response.set_content("<html><body>News</body></html>", "text/html");
                          }
                      });
    LogRecorder log;
    TestWindow w(service.environment());
    w.show();

    w.canvas()->loadNews();
    QWebEngineView* view = w.canvas()->webView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(w.canvas()->newsRequested());
    EXPECT_EQ(view->parentWidget(), w.canvas());
    // Above every widget of the layout.
    EXPECT_EQ(w.canvas()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last(), view);
    EXPECT_EQ(waitForLoad(view), false);
    EXPECT_FALSE(view->isVisible());

    EXPECT_TRUE(waitUntil([&] { return view->isVisible(); }, std::chrono::seconds(15)));
    w.canvas()->loadNews();
    EXPECT_EQ(w.canvas()->webView(), view);
    EXPECT_EQ(w.window()->findChildren<QWebEngineView*>().size(), 1);
    EXPECT_EQ(served.load(), 2);
}

// The popup is a window of its own. While the launcher hides the main
// window for the game it leaves the screen too, and when the window comes
// back the popup comes back above it, as the X server shows them; a popup
// the player closed stays closed.
TEST(WindowWebContent, TheReleaseNotesPopupLeavesAndReturnsWithTheWindow) {
    Service service;
    service.server.reply("/launcher/", 200, "<html><body>News</body></html>", HTML);
    TestWindow w(service.environment());
    w.show();
    gui::ReleaseNotesApiView* popup = w.canvas()->showRelease();
    w.gui.doRelease(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);
    // Where the player might drag it: over the window's picture.
    popup->move(w.window()->pos() + QPoint(450, 40));
    // Two points of the popup over the window's opaque art: the middle of
    // its close button and the middle of its frame, where the page paints
    // nothing; and what the popup shows there.
    const QPoint close = popup->closeButton()->geometry().center();
    const QPoint middle(250, 290);
    const QColor closeArt = assetImage("assets/CLOSE_NORMAL.png").pixelColor(14, 14);
    const QColor frameArt = assetImage("assets/BACKGROUND_NEWS_POPUP.png").pixelColor(middle);
    const auto screenAt = [&](QPoint point) {
        const QPoint at = popup->mapToGlobal(point);
        return popup->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    const auto popupOnTop = [&] {
        return screenAt(close) == closeArt && screenAt(middle) == frameArt;
    };
    // The window would show other colours there.
    const QImage window = w.window()->grab().toImage();
    const auto windowAt = [&](QPoint point) {
        return window.pixelColor(w.window()->mapFromGlobal(popup->mapToGlobal(point)));
    };
    ASSERT_EQ(windowAt(close).alpha(), 255);
    ASSERT_NE(windowAt(close), closeArt);
    ASSERT_EQ(windowAt(middle).alpha(), 255);
    ASSERT_NE(windowAt(middle), frameArt);
    ASSERT_TRUE(waitUntil(popupOnTop));

    w.window()->hide();
    EXPECT_FALSE(popup->isVisible());
    w.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    EXPECT_TRUE(waitUntil([&] { return popup->isVisible() && popupOnTop(); }));

    // Closed by the player: it stays closed when the window comes back.
    popup->shutdown();
    w.window()->hide();
    w.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace
}  // namespace launcher::test
