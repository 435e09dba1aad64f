// The release-notes popup on a small stand-in for the main window's canvas,
// with a real web engine and the release-notes page served on loopback.

#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/ReleaseNotesApiView.h"
#include "launcher/gui/web/WebRetry.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWebEngineView>

#include <memory>

namespace launcher::test {
namespace {

using gui::ReleaseNotesApiView;

// The canvas of a main window, as the popup's parent.
struct Host {
    // Serves the release-notes page; its request log is what notesRequests and requestCount read.
    LoopbackServer server;
    // Parent of every popup in these tests, shown frameless at a fixed place so that placement and
    // global mapping give repeatable positions.
    QLabel canvas;

    // The reply and the web globals are set before any popup exists, so the popup's first load
    // goes to this server; the URL check in the build test compares against this same address.
    Host() {
        server.reply("/releasenotes/", 200,
                     "<html><body style='color:#d9b67b'>Release notes</body></html>",
                     {{"Content-Type", "text/html"}});
        WebGlobals globals;
        globals.releaseNotesApi = server.url("/releasenotes/");
        setWebGlobals(globals);
        // Frameless, so the canvas geometry is its client area with no decoration offset.
        canvas.setWindowFlags(Qt::FramelessWindowHint);
        canvas.setGeometry(100, 100, 1001, 670);
        canvas.show();
        // Waiting for exposure makes mapToGlobal and the popup's placement work on a window that
        // is really on screen; EXPECT rather than ASSERT lets the test go on and report further
        // failures.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas, launcher::test::FAULT_BOUND_MS));
    }
    // Counts only requests for the release-notes path, so requests for any other path on the same
    // server do not change the totals the tests compare.
    std::size_t notesRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == "/releasenotes/" ? 1 : 0;
        return count;
    }
    // Polls until at least `count` requests have arrived; using >= means a later extra request
    // cannot make the wait fail.
    bool waitForNotesRequests(std::size_t count) {
        return waitUntil([&] { return notesRequests() >= count; });
    }
};

// Builds a mouse event at a global point, mapped into the widget's local coordinates, and delivers
// it synchronously, so the popup has reacted before this returns; `held` is the button state after
// the event, e.g. NoButton for the release of the only pressed button.
void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint global,
           Qt::MouseButtons held) {
    const QPointF local = widget->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, held, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &event);
}

// A false request before any true one builds nothing: no children, no web-engine objects, no
// server request, although the popup itself already carries its frameless dialog flags and parent.
TEST(ReleaseNotesApiView, NothingIsBuiltBeforeTheFirstRequest) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    popup->onRequest(false);
    // Repeated to show that several false requests still build nothing.
    popup->onRequest(false);

    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), &host.canvas);
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popup->windowType(), Qt::Dialog);
    // Translucency is only set once the first true request builds the popup.
    EXPECT_FALSE(popup->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(popup->findChildren<QObject*>().isEmpty());
    EXPECT_EQ(webEngineObjects(host.canvas), 0u);
    EXPECT_EQ(host.server.requestCount(), 0u);
}

// Each platform builds a fresh popup and deletes it, so the server sees exactly one load per
// iteration, two in all.
TEST(ReleaseNotesApiView, TheFirstRequestShowsThePopupAtOnceAndBuildsItInOrder) {
    Host host;
    for (const Platform platform : {Platform::Linux, Platform::Mac}) {
        SCOPED_TRACE(platform == Platform::Mac ? "macOS" : "elsewhere");
        auto* popup = new ReleaseNotesApiView(&host.canvas, platform);
        popup->onRequest(true);

        // On screen before the page has loaded.
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->size(), QSize(500, 580));
        EXPECT_EQ(popup->minimumSize(), popup->maximumSize());
        EXPECT_TRUE(popup->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_FALSE(popup->isModal());
        EXPECT_TRUE(popup->hasMouseTracking());

        // Direct children in creation order: background, web view, close button; the close button,
        // created last, stacks above the other two.
        const QList<QWidget*> widgets = popup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(widgets.size(), 3);
        EXPECT_EQ(widgets[0], popup->bg());
        EXPECT_EQ(widgets[1], popup->releasenotesApiView());
        EXPECT_EQ(widgets[2], popup->closeButton());
        EXPECT_EQ(popup->bg()->geometry(), QRect(0, 0, 500, 580));
        EXPECT_EQ(shownImage(*popup->bg()), assetImage("assets/BACKGROUND_NEWS_POPUP.png"));
        // The view is inset 30 px at left and top; 30+450 = 480 and 30+525 = 555 stay inside the
        // 500x580 background.
        EXPECT_EQ(popup->releasenotesApiView()->geometry(), QRect(30, 30, 450, 525));
        const QRect close = popup->closeButton()->geometry();
        // On macOS the button sits 12 px from the left edge; elsewhere it sits at 460, whose right
        // edge 460+28 = 488 is 12 px from the right edge.
        EXPECT_EQ(close, platform == Platform::Mac ? QRect(12, 0, 28, 28) : QRect(460, 0, 28, 28));
        // bottom() is 27, above the view's top at 30, so the button never covers the page.
        EXPECT_LE(close.bottom(), popup->releasenotesApiView()->y());
        EXPECT_TRUE(popup->closeButton()->isVisible());

        auto* page = qobject_cast<gui::CustomWebEnginePage*>(popup->releasenotesApiView()->page());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parent(), popup);
        EXPECT_EQ(page->backgroundColor(), QColor(Qt::transparent));
        EXPECT_EQ(popup->loader()->parent(), popup->releasenotesApiView());
        EXPECT_EQ(waitForLoad(popup->releasenotesApiView()), true);
        EXPECT_EQ(popup->releasenotesApiView()->url(),
                  QUrl(QString::fromStdString(host.server.url("/releasenotes/"))));
        // Deleting here keeps the popups of the two iterations from stacking over one another on
        // the same canvas.
        delete popup;
    }
    EXPECT_EQ(host.notesRequests(), 2u);
}

// Compares the popup's position with Qt's own placement of a plain dialog of the same size and
// parent.
TEST(ReleaseNotesApiView, StandsWhereQtPlacesADialogOverItsWindow) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    popup->onRequest(true);
    // Qt's own placement of a dialog of that size with that parent: centred
    // over the window (here with the frame that Qt assumes without a
    // window manager).
    QDialog plain(&host.canvas, Qt::FramelessWindowHint);
    plain.setFixedSize(500, 580);
    plain.show();

    EXPECT_EQ(popup->pos(), plain.pos());
    // The slack of 60 allows for the frame Qt assumes while still requiring the popup to be
    // roughly centred over the canvas.
    const QPoint offset = popup->geometry().center() - host.canvas.geometry().center();
    EXPECT_LE(offset.manhattanLength(), 60);
}

TEST(ReleaseNotesApiView, LaterRequestsOnlyReloadAndShowTheSamePopup) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    popup->onRequest(true);
    ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);
    QWebEngineView* view = popup->releasenotesApiView();
    QWebEnginePage* page = view->page();
    gui::WebRetry* loader = popup->loader();
    // Moving by (-37, 21) makes any re-placement on the next request visible as a changed
    // position.
    popup->move(popup->pos() + QPoint(-37, 21));
    const QPoint placed = popup->pos();
    // The child count before the later requests lets the test prove that they create no new
    // objects.
    const auto built = popup->findChildren<QObject*>().size();

    popup->onRequest(false);
    EXPECT_TRUE(popup->isVisible());

    popup->onRequest(true);
    EXPECT_EQ(waitForLoad(view), true);
    // Two loads: the first request's and the reload of the second true request; the false request
    // between them loads nothing.
    EXPECT_EQ(host.notesRequests(), 2u);
    EXPECT_EQ(popup->releasenotesApiView(), view);
    EXPECT_EQ(view->page(), page);
    EXPECT_EQ(popup->loader(), loader);
    EXPECT_EQ(popup->findChildren<QObject*>().size(), built);
    EXPECT_EQ(popup->pos(), placed);
    EXPECT_TRUE(popup->isVisible());
}

TEST(ReleaseNotesApiView, TheCloseButtonHidesItAndTheNextRequestShowsItAgain) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    popup->onRequest(true);
    ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);
    QWebEngineView* view = popup->releasenotesApiView();

    click(popup->closeButton());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(host.canvas.isVisible());
    // A false request after closing does not reopen the popup.
    popup->onRequest(false);
    EXPECT_FALSE(popup->isVisible());

    popup->onRequest(true);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->releasenotesApiView(), view);
    // The reload after reopening arrives asynchronously, so it is waited for rather than counted
    // at once.
    EXPECT_TRUE(host.waitForNotesRequests(2));
}

TEST(ReleaseNotesApiView, AManualDragFollowsThePointerUntilTheLeftReleaseOrLeaving) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    // Refusing every system move forces the manual drag path.
    popup->setSystemMoveForTesting([](QWidget*) { return false; });
    popup->onRequest(true);
    QWidget* frame = popup->bg();
    // (250, 10) lies on the background above the view, which starts at y = 30, so the press
    // reaches the popup rather than the page.
    const QPoint start = popup->mapToGlobal(QPoint(250, 10));
    const QPoint before = popup->pos();

    mouse(frame, QEvent::MouseButtonPress, Qt::LeftButton, start, Qt::LeftButton);
    EXPECT_TRUE(popup->isMouseMoving());
    mouse(frame, QEvent::MouseMove, Qt::NoButton, start + QPoint(13, 7), Qt::LeftButton);
    mouse(frame, QEvent::MouseMove, Qt::NoButton, start + QPoint(9, 12), Qt::LeftButton);
    // The position follows the offset of the latest pointer from the press, not the sum of the
    // moves: after (13, 7) and then (9, 12) it is before + (9, 12).
    EXPECT_EQ(popup->pos(), before + QPoint(9, 12));

    // The right button neither starts nor ends a drag.
    mouse(frame, QEvent::MouseButtonPress, Qt::RightButton, start + QPoint(9, 12),
          Qt::LeftButton | Qt::RightButton);
    mouse(frame, QEvent::MouseButtonRelease, Qt::RightButton, start + QPoint(9, 12),
          Qt::LeftButton);
    EXPECT_TRUE(popup->isMouseMoving());
    mouse(frame, QEvent::MouseButtonRelease, Qt::LeftButton, start + QPoint(9, 12), Qt::NoButton);
    EXPECT_FALSE(popup->isMouseMoving());
    mouse(frame, QEvent::MouseMove, Qt::NoButton, start + QPoint(40, 40), Qt::NoButton);
    EXPECT_EQ(popup->pos(), before + QPoint(9, 12));

    // Leaving ends a drag; later moves over the popup move nothing.
    mouse(frame, QEvent::MouseButtonPress, Qt::RightButton, start, Qt::RightButton);
    EXPECT_FALSE(popup->isMouseMoving());
    mouse(frame, QEvent::MouseButtonPress, Qt::LeftButton, start, Qt::LeftButton);
    EXPECT_TRUE(popup->isMouseMoving());
    leave(popup);
    EXPECT_FALSE(popup->isMouseMoving());
    // The left button is still reported held, yet after leaving nothing moves.
    mouse(frame, QEvent::MouseMove, Qt::NoButton, start + QPoint(50, 5), Qt::LeftButton);
    EXPECT_EQ(popup->pos(), before + QPoint(9, 12));
}

TEST(ReleaseNotesApiView, AGrantedSystemMoveLeavesTheDragToTheWindowSystem) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    bool granted = false;
    int asked = 0;
    // The hook checks that it is asked about the popup itself and counts how often it is
    // consulted.
    popup->setSystemMoveForTesting([&](QWidget* window) {
        EXPECT_EQ(window, popup);
        ++asked;
        return granted;
    });
    popup->onRequest(true);
    const QPoint start = popup->mapToGlobal(QPoint(250, 10));
    const QPoint before = popup->pos();

    // A manual drag under way when the system grants the next move ends.
    mouse(popup->bg(), QEvent::MouseButtonPress, Qt::LeftButton, start, Qt::LeftButton);
    EXPECT_TRUE(popup->isMouseMoving());
    granted = true;
    // A second left press, now granted, ends the manual drag and hands the move to the window
    // system, so the next move leaves the position alone.
    mouse(popup->bg(), QEvent::MouseButtonPress, Qt::LeftButton, start, Qt::LeftButton);
    EXPECT_FALSE(popup->isMouseMoving());
    mouse(popup->bg(), QEvent::MouseMove, Qt::NoButton, start + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(popup->pos(), before);
    // Both presses consulted the hook: the first was refused, the second granted.
    EXPECT_EQ(asked, 2);
}

TEST(ReleaseNotesApiView, PressesOnTheCloseButtonOrThePageStartNoDrag) {
    Host host;
    auto* popup = new ReleaseNotesApiView(&host.canvas);
    int asked = 0;
    popup->setSystemMoveForTesting([&](QWidget*) {
        ++asked;
        return false;
    });
    popup->onRequest(true);
    ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);

    press(popup->closeButton());
    // The focus proxy is the widget inside the view that receives the page's input events.
    QWidget* page = popup->releasenotesApiView()->focusProxy();
    ASSERT_NE(page, nullptr);
    mouse(page, QEvent::MouseButtonPress, Qt::LeftButton, page->mapToGlobal(QPoint(100, 100)),
          Qt::LeftButton);

    EXPECT_FALSE(popup->isMouseMoving());
    // Zero means neither press even asked for a system move.
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace launcher::test
