// The web views as the player sees them, grabbed from the X server: the news
// panel on the window's art, the status view, and the release-notes popup.
// The pictures stay in the build folder to be looked at.

#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundArt.h"
#include "launcher/gui/NewsPanel.h"
#include "launcher/gui/ReleaseNotesApiView.h"
#include "launcher/gui/WarningButton.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

namespace launcher::test {
namespace {

const HeaderList HTML{{"Content-Type", "text/html; charset=utf-8"}};

// Pages that, like the service's, paint no background of their own.
const std::string NEWS =
    "<html><body style='margin:12px;font:15px serif;color:#e2dccd'>"
    "<h3 style='color:#d9b67b;margin:0 0 8px'>The Harvest Festival</h3>"
    "<p>The fields of the lake country are golden again. Join the festival in the market "
    "square from the third bell.</p><p style='margin-top:140px'>More tidings soon.</p>"
    "</body></html>";
const std::string NOTES =
    "<html><body style='margin:16px;font:16px serif;color:#e2dccd'>"
    "<h2 style='color:#d9b67b'>Release notes</h2><ul><li>New quests along the river.</li>"
    "<li>The ferry runs on time.</li></ul></body></html>";

QImage grab(QWidget* window) {
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QString artifact(const char* name) {
    return QStringLiteral(VELMORA_SCREENS_DIR "/") + QLatin1String(name);
}

struct Window {
    LoopbackServer server;
    QLabel canvas;

    Window() {
        server.reply("/launcher/", 200, NEWS, HTML);
        server.reply("/releasenotes/", 200, NOTES, HTML);
        server.reply("/", 200,
                     "<html><body style='background:#1d140c;color:#d9b67b;font:18px serif'>"
                     "<p>All realms are up.</p></body></html>",
                     HTML);
        WebGlobals globals;
        globals.launcherApi = server.url("/launcher/");
        globals.releaseNotesApi = server.url("/releasenotes/");
        globals.status = server.url("/");
        setWebGlobals(globals);
        canvas.setWindowFlags(Qt::FramelessWindowHint);
        canvas.setPixmap(QPixmap(get_path(QStringLiteral("assets/DEFAULT_BACKGROUND.png"))));
        new gui::BackgroundArt(&canvas);
        canvas.setGeometry(20, 20, 1001, 670);
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
};

TEST(WebScreens, TheNewsPanelShowsTheWindowsArtWhereThePagePaintsNothing) {
    Window w;
    const QImage before = grab(&w.canvas);
    gui::NewsPanel panel(&w.canvas);
    panel.loadNews();
    ASSERT_TRUE(waitUntil([&] { return panel.webView()->isVisible(); }));
    // Between the two paragraphs the page paints nothing.
    const QRect quiet(70, 295, 320, 105);
    // The engine's first frame on the screen.
    ASSERT_TRUE(waitUntil([&] { return grab(&w.canvas) != before; }));
    const QImage after = grab(&w.canvas);
    after.save(artifact("news_panel.png"));

    EXPECT_EQ(after.copy(quiet), before.copy(quiet));
    EXPECT_NE(after.copy(QRect(63, 180, 340, 60)), before.copy(QRect(63, 180, 340, 60)));
}

TEST(WebScreens, TheStatusViewAndTheReleaseNotesPopup) {
    Window w;
    auto* button = new gui::WarningButton(&w.canvas);
    button->move(930, 80);
    button->show();
    enter(button);
    click(button);
    ASSERT_EQ(waitForLoad(button->statusWebView()), true);
    // The status page's own background fills the view's rectangle exactly.
    const QColor page(0x1d, 0x14, 0x0c);
    EXPECT_TRUE(waitUntil([&] { return grab(&w.canvas).pixelColor(500, 350) == page; }));
    const QImage status = grab(&w.canvas);
    status.save(artifact("status_view.png"));
    EXPECT_EQ(status.pixelColor(250, 150), page);
    EXPECT_EQ(status.pixelColor(749, 549), page);
    EXPECT_NE(status.pixelColor(249, 150), page);
    EXPECT_NE(status.pixelColor(750, 549), page);

    auto* popup = new gui::ReleaseNotesApiView(&w.canvas);
    popup->onRequest(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QImage unloaded = grab(popup);
    ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);
    // The page's first frame on the screen.
    ASSERT_TRUE(waitUntil([&] { return grab(popup) != unloaded; }));

    const QImage shown = grab(popup);
    shown.save(artifact("release_notes_popup.png"));
    // The close button stands on the frame, above the page.
    const QImage close = assetImage("assets/CLOSE_NORMAL.png");
    EXPECT_EQ(shown.size(), QSize(500, 580));
    EXPECT_EQ(shown.pixelColor(460 + 14, 14), close.pixelColor(14, 14));
}

}  // namespace
}  // namespace launcher::test
