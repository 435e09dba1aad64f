// The web views as the player sees them, grabbed from the X server: the news
// panel on the window's art, the status view, and the release-notes popup.
// The pictures stay in the build folder to be looked at.

#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundArt.h"
#include "launcher/gui/web/NewsPanel.h"
#include "launcher/gui/web/ReleaseNotesApiView.h"
#include "launcher/gui/web/WarningButton.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/QtPrinters.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShownOnScreen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <optional>

namespace launcher::test {
namespace {

// The engine paints from its own process; on a busy machine its first frame
// can take a while after the load.
constexpr auto ENGINE_PAINT = std::chrono::seconds(45);

const HeaderList HTML{{"Content-Type", "text/html; charset=utf-8"}};

// Pages that, like the service's, paint no background of their own.
const std::string NEWS =
    "<html><body style='margin:12px;font:15px serif;color:#e2dccd'>"
    "<h3 style='color:#d9b67b;margin:0 0 8px'>The Harvest Festival</h3>"
    "<p>The fields of the lake country are golden again. Join the festival in the market "
    "square from the third bell.</p><p style='margin-top:140px'>More tidings soon.</p>"
    "</body></html>";
// The release notes, with the page's own background (as the service's page
// has) or none.
std::string notes(const std::string& background) {
    return "<html><body style='margin:16px;font:16px serif;color:#e2dccd;background:" + background +
           "'><h2 style='color:#d9b67b'>Release notes</h2><ul><li>New quests along the "
           "river.</li><li>The ferry runs on time.</li></ul></body></html>";
}
const QColor HEADING(0xd9, 0xb6, 0x7b);

QImage grab(QWidget* window) {
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether `area` of `picture` holds a pixel of `colour`.
bool holds(const QImage& picture, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixelColor(x, y) == colour)
                return true;
    return false;
}

QString artifact(const char* name) {
    return QStringLiteral(VELMORA_SCREENS_DIR "/") + QLatin1String(name);
}

struct Window {
    LoopbackServer server;
    QLabel canvas;

    Window() {
        server.reply("/launcher/", 200, NEWS, HTML);
        server.reply("/releasenotes/", 200, notes("transparent"), HTML);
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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas, launcher::test::FAULT_BOUND_MS));
    }
};

TEST(WebScreens, TheNewsPanelShowsTheWindowsArtWhereThePagePaintsNothing) {
    Window w;
    // The window's art on the screen: exposed is not yet drawn.
    const std::optional<QImage> art = shownOnScreen(&w.canvas);
    ASSERT_TRUE(art.has_value()) << "the screen never showed the window's art";
    const QImage before = art->convertToFormat(QImage::Format_RGB32);
    const QRect heading(63, 180, 340, 60);
    ASSERT_FALSE(holds(before, heading, HEADING)) << "the art has the heading's colour";
    gui::NewsPanel panel(&w.canvas);
    panel.loadNews();
    ASSERT_TRUE(waitUntil([&] { return panel.webView()->isVisible(); }, PAGE_SHOWN));
    // Between the two paragraphs the page paints nothing.
    const QRect quiet(70, 295, 320, 105);
    // The engine's frame on the screen, the heading in it: the window is
    // made anew for the engine's drawing, and may show undrawn before.
    QImage after;
    ASSERT_TRUE(waitUntil(
        [&] {
            after = grab(&w.canvas);
            return holds(after, heading, HEADING);
        },
        ENGINE_PAINT));
    after.save(artifact("news_panel.png"));

    EXPECT_EQ(after.copy(quiet), before.copy(quiet));
}

TEST(WebScreens, TheNewsPanelShowsAPageWithABackgroundOfItsOwn) {
    Window w;
    const QColor page(0x1b, 0x14, 0x10);
    w.server.reply("/launcher/", 200,
                   "<html><body style='background:#1b1410;color:#e2dccd'>News</body></html>", HTML);
    gui::NewsPanel panel(&w.canvas);
    panel.loadNews();
    ASSERT_TRUE(waitUntil([&] { return panel.webView()->isVisible(); }, PAGE_SHOWN));

    // The page fills the panel's rectangle exactly.
    EXPECT_TRUE(
        waitUntil([&] { return grab(&w.canvas).pixelColor(230, 400) == page; }, ENGINE_PAINT));
    const QImage shown = grab(&w.canvas);
    EXPECT_EQ(shown.pixelColor(63, 180), page);
    EXPECT_EQ(shown.pixelColor(402, 529), page);
    EXPECT_NE(shown.pixelColor(62, 180), page);
    EXPECT_NE(shown.pixelColor(403, 529), page);
}

TEST(WebScreens, TheStatusView) {
    Window w;
    auto* button = new gui::WarningButton(&w.canvas);
    button->move(930, 80);
    button->show();
    enter(button);
    click(button);
    ASSERT_EQ(waitForLoad(button->statusWebView()), true);
    // The status page's own background fills the view's rectangle exactly.
    const QColor page(0x1d, 0x14, 0x0c);
    EXPECT_TRUE(
        waitUntil([&] { return grab(&w.canvas).pixelColor(500, 350) == page; }, ENGINE_PAINT));
    const QImage status = grab(&w.canvas);
    status.save(artifact("status_view.png"));
    EXPECT_EQ(status.pixelColor(250, 150), page);
    EXPECT_EQ(status.pixelColor(749, 549), page);
    EXPECT_NE(status.pixelColor(249, 150), page);
    EXPECT_NE(status.pixelColor(750, 549), page);
}

// What the X server shows of the popup: the page inside the frame, whether
// it paints a background of its own (as the service's page does) or lets
// the art show through.
TEST(WebScreens, TheReleaseNotesPopupShowsItsPage) {
    const struct {
        const char* background;
        QColor quiet;         // below the list, where the page shows only its background
        const char* picture;  // kept to be looked at
    } pages[] = {
        {"#1b1410", QColor(0x1b, 0x14, 0x10), "release_notes_popup.png"},
        {"transparent", assetImage("assets/BACKGROUND_NEWS_POPUP.png").pixelColor(250, 400),
         nullptr},
    };
    const QRect view(30, 30, 450, 525);
    const QImage close = assetImage("assets/CLOSE_NORMAL.png");
    for (const auto& page : pages) {
        SCOPED_TRACE(page.background);
        Window w;
        w.server.reply("/releasenotes/", 200, notes(page.background), HTML);
        auto* popup = new gui::ReleaseNotesApiView(&w.canvas);
        popup->onRequest(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, launcher::test::FAULT_BOUND_MS));
        ASSERT_EQ(waitForLoad(popup->releasenotesApiView()), true);
        // The engine's frames reach the screen some time after the load.
        EXPECT_TRUE(waitUntil([&] { return holds(grab(popup), view, HEADING); }, ENGINE_PAINT));

        const QImage shown = grab(popup);
        if (page.picture)
            shown.save(artifact(page.picture));
        EXPECT_EQ(shown.size(), QSize(500, 580));
        EXPECT_EQ(shown.pixelColor(250, 400), page.quiet);
        // The close button stands on the frame, above the page.
        EXPECT_EQ(shown.pixelColor(460 + 14, 14), close.pixelColor(14, 14));
        delete popup;
    }
}

}  // namespace
}  // namespace launcher::test
