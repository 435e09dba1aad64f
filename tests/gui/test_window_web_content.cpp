// The main window's web views on the real canvas, built by its facade, on an
// X server with a real web engine: nothing of the web engine exists before
// the window's first paint, the popup makes none until it is asked for,
// the news panel shows only after a load succeeds, and the popup leaves the
// screen with the window and comes back with it.

#include "launcher/gui/WindowEnvironment.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/web/ReleaseNotesApiView.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/TestWindow.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>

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
std::size_t environmentEntries() {
    std::size_t count = 0;
    while (environ[count])
        ++count;
    return count;
}

void queueFirstPaintJobs(gui::SubFrame* canvas) {
    QTimer::singleShot(0, canvas, &gui::SubFrame::loadBackground);
    QTimer::singleShot(0, canvas, &gui::SubFrame::loadNews);
}

TEST(WindowWebContent, NoWebEngineObjectBeforeTheFirstPaintAndNoneForThePopupUnlessAsked) {
    // As main left it: the engine's start must neither add a variable nor
    // move the environment, which the background's worker reads meanwhile.
    char** const environment = environ;
    const std::size_t entries = environmentEntries();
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
    ASSERT_TRUE(
        waitUntil([&] { return canvas->webView() && canvas->webView()->isVisible(); }, PAGE_SHOWN));
    EXPECT_EQ(environ, environment);
    EXPECT_EQ(environmentEntries(), entries);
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

    EXPECT_TRUE(waitUntil([&] { return view->isVisible(); }, PAGE_SHOWN));
    w.canvas()->loadNews();
    EXPECT_EQ(w.canvas()->webView(), view);
    EXPECT_EQ(w.window()->findChildren<QWebEngineView*>().size(), 1);
    EXPECT_EQ(served.load(), 2);
}

// What the X server shows at `point` of `widget`.
QColor screenAt(const QWidget* widget, QPoint point) {
    const QPoint at = widget->mapToGlobal(point);
    return widget->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The main window with the release-notes popup open over it, where Qt or
// the window manager placed it.
struct PopupOverWindow {
    Service service;
    TestWindow w{service.environment()};
    gui::ReleaseNotesApiView* popup = w.canvas()->showRelease();
    // Points of the popup where the window would show other colours than
    // the popup does: the middle of its close button and a point of its
    // frame where the page paints nothing.
    QPoint close;
    QPoint frame;
    QColor closeArt = assetImage("assets/CLOSE_NORMAL.png").pixelColor(14, 14);
    QColor frameArt;

    PopupOverWindow() {
        service.server.reply("/launcher/", 200, "<html><body>News</body></html>", HTML);
        w.show();
        w.gui.doRelease(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup, launcher::test::FAULT_BOUND_MS));
        EXPECT_EQ(waitForLoad(popup->releasenotesApiView()), true);
        close = popup->closeButton()->geometry().center();
        const QImage window = w.window()->grab().toImage();
        const auto below = [&](QPoint point) {
            return window.pixelColor(w.window()->mapFromGlobal(popup->mapToGlobal(point)));
        };
        EXPECT_EQ(below(close).alpha(), 255);
        EXPECT_NE(below(close), closeArt);
        const QImage art = assetImage("assets/BACKGROUND_NEWS_POPUP.png");
        for (const QPoint point : {QPoint(250, 290), QPoint(400, 480), QPoint(100, 480)}) {
            if (below(point).alpha() == 255 && below(point) != art.pixelColor(point)) {
                frame = point;
                frameArt = art.pixelColor(point);
                break;
            }
        }
        EXPECT_TRUE(frameArt.isValid()) << "the popup lies nowhere over the window's picture";
        EXPECT_TRUE(waitUntil([&] { return onTop(); }));
    }
    // Whether the X server shows the popup above the window.
    bool onTop() const {
        return screenAt(popup, close) == closeArt && screenAt(popup, frame) == frameArt;
    }
    // Hides the window as the launcher does for the game, and shows it again.
    void hideAndShow() {
        w.window()->hide();
        EXPECT_FALSE(popup->isVisible());
        w.window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window(), launcher::test::FAULT_BOUND_MS));
    }
};

// The popup is a window of its own. While the launcher hides the main
// window for the game it leaves the screen too, and when the window comes
// back the popup comes back above it; a popup the player closed stays
// closed. (These run without a window manager and, as "openbox.", under
// one, which raises a window that it maps.)
TEST(WindowWebContent, TheReleaseNotesPopupLeavesAndReturnsWithTheWindow) {
    PopupOverWindow p;
    const QPoint placed = p.popup->pos();

    p.hideAndShow();
    EXPECT_TRUE(waitUntil([&] { return p.popup->isVisible() && p.onTop(); }));
    // Where the player left it.
    EXPECT_EQ(p.popup->pos(), placed);

    p.popup->shutdown();
    p.hideAndShow();
    EXPECT_FALSE(waitUntil([&] { return p.popup->isVisible(); }, std::chrono::seconds(1)));
}

// The X server keeps the popup where Qt placed it, also once its page is
// drawn: a native window that Qt made anew for the page's drawing would be
// mapped elsewhere (at the screen's corner without a window manager).
TEST(WindowWebContent, TheReleaseNotesPopupStaysWhereQtPlacedIt) {
    PopupOverWindow p;
    const WId id = p.popup->winId();
    const auto onServer = [&] {
        const auto place =
            serverGeometry(QProcessEnvironment::systemEnvironment(), std::to_string(id));
        return place ? std::optional<QPoint>(place->topLeft()) : std::nullopt;
    };
    EXPECT_EQ(onServer(), p.popup->pos());
    EXPECT_FALSE(waitUntil([&] { return onServer() != p.popup->pos(); }, std::chrono::seconds(2)))
        << "the server has the popup at " << (onServer() ? onServer()->x() : -1) << ","
        << (onServer() ? onServer()->y() : -1);
    EXPECT_EQ(p.popup->winId(), id);
}

// A popup that the player moved (the window manager moves it, so the popup
// never asked for that place) comes back there.
TEST(WindowWebContent, TheReleaseNotesPopupComesBackWhereThePlayerMovedIt) {
    PopupOverWindow p;
    const QPoint moved = p.popup->pos() + QPoint(37, 23);
    ASSERT_TRUE(moveOnServer(QProcessEnvironment::systemEnvironment(),
                             std::to_string(p.popup->winId()), moved));
    ASSERT_TRUE(waitUntil([&] { return p.popup->pos() == moved; }));

    p.hideAndShow();
    EXPECT_TRUE(waitUntil([&] { return p.popup->isVisible() && p.onTop(); }));
    EXPECT_FALSE(waitUntil([&] { return p.popup->pos() != moved; }, std::chrono::seconds(1)))
        << p.popup->pos().x() << "," << p.popup->pos().y();
}

// Minimised by the player with the popup open, then restored: the window
// system takes the popup along, and it shows again where it was, above the
// window. (Without a window manager nothing minimises.)
TEST(WindowWebContent, TheReleaseNotesPopupComesBackWhereItWasAfterAMinimise) {
    PopupOverWindow p;
    const QPoint placed = p.popup->pos();
    const auto viewable = [](const QWidget* widget) {
        return isViewableOnServer(QProcessEnvironment::systemEnvironment(),
                                  std::to_string(widget->winId()));
    };

    p.w.window()->setWindowState(Qt::WindowMinimized);
    if (qEnvironmentVariable("VELMORA_TEST_DESKTOP") == "openbox") {
        ASSERT_TRUE(waitUntil([&] { return !viewable(p.w.window()) && !viewable(p.popup); }));
    }
    p.w.window()->setWindowState(Qt::WindowNoState);
    p.w.window()->show();
    EXPECT_TRUE(waitUntil([&] { return viewable(p.w.window()); }));

    EXPECT_TRUE(waitUntil([&] { return p.popup->isVisible() && p.onTop(); }));
    EXPECT_EQ(p.popup->pos(), placed);
}

// After a crash the launcher shows the window and at once its box over it:
// the returning popup does not cover the box.
TEST(WindowWebContent, TheReturningPopupLeavesABoxOverTheWindowInFront) {
    PopupOverWindow p;

    p.w.window()->hide();
    p.w.window()->show();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("The game closed unexpectedly"),
                    QStringLiteral("The game closed unexpectedly."), QMessageBox::Close,
                    p.w.window());
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, launcher::test::FAULT_BOUND_MS));
    // Where the box lies over the popup, the screen shows the box, once the
    // popup is back (its close button, outside the box, on screen).
    const QRect over = box.geometry() & p.popup->geometry();
    ASSERT_FALSE(over.isEmpty());
    ASSERT_FALSE(box.geometry().contains(p.popup->mapToGlobal(p.close)));
    const QPoint inBox = box.mapFromGlobal(over.center());
    const QColor boxColour = box.grab().toImage().pixelColor(inBox);
    EXPECT_TRUE(waitUntil(
        [&] { return p.popup->isVisible() && screenAt(p.popup, p.close) == p.closeArt; }));
    EXPECT_TRUE(waitUntil([&] { return screenAt(&box, inBox) == boxColour; }));
    // And it stays in front.
    EXPECT_FALSE(
        waitUntil([&] { return screenAt(&box, inBox) != boxColour; }, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace launcher::test
