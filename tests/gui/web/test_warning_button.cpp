// The status-page warning button over a stand-in parent, with a real web
// engine and the status page served on loopback.

#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/WarningButton.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWebEngineView>

namespace launcher::test {
namespace {

using gui::WarningButton;

// Registers the status reply and sets the web globals before any button is built, so every status
// view loads from this server.
struct Parent {
    LoopbackServer server;
    QWidget window;

    Parent() {
        server.reply("/", 200, "<html><body>All realms are up.</body></html>",
                     {{"Content-Type", "text/html"}});
        WebGlobals globals;
        globals.status = server.url("/");
        setWebGlobals(globals);
        window.resize(1001, 670);
        window.show();
    }
    // Counts only requests for the status page's path.
    std::size_t statusRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == "/" ? 1 : 0;
        return count;
    }
};

// A click as the player makes it: the pointer comes over the button first.
void playerClick(QWidget* button) {
    // Entering first puts the button in its hover state, which is why the rollover image is
    // expected after the click.
    enter(button);
    click(button);
}

TEST(WarningButton, OpensClosesAndReopensTheStatusView) {
    Parent parent;
    auto* button = new WarningButton(&parent.window);
    EXPECT_EQ(shownImage(*button), assetImage("assets/WARNING_NORMAL.png"));
    EXPECT_EQ(button->size(), assetImage("assets/WARNING_NORMAL.png").size());
    EXPECT_EQ(button->statusWebView(), nullptr);
    EXPECT_EQ(webEngineObjects(parent.window), 0u);

    // Open.
    playerClick(button);
    // QPointer becomes null when the view is destroyed; the close check below waits on exactly
    // that.
    QPointer<QWebEngineView> first = button->statusWebView();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->parent(), &parent.window);
    EXPECT_EQ(first->geometry(), QRect(250, 150, 500, 400));
    EXPECT_TRUE(first->isVisible());
    QPointer<QWebEnginePage> firstPage = first->page();
    ASSERT_NE(qobject_cast<gui::CustomWebEnginePage*>(firstPage), nullptr);
    EXPECT_EQ(firstPage->parent(), &parent.window);
    EXPECT_EQ(firstPage->backgroundColor(), QColor(Qt::transparent));
    EXPECT_EQ(shownImage(*button), assetImage("assets/WARNING_ROLLOVER.png"));
    EXPECT_EQ(waitForLoad(first), true);
    EXPECT_EQ(first->url(), QUrl(QString::fromStdString(parent.server.url("/"))));
    EXPECT_EQ(parent.statusRequests(), 1u);

    // Close: the normal look although the pointer is still over the button.
    click(button);
    EXPECT_EQ(button->statusWebView(), nullptr);
    EXPECT_EQ(shownImage(*button), assetImage("assets/WARNING_NORMAL.png"));
    // View and page are deleted later rather than at once, so their destruction is awaited.
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && firstPage.isNull(); }));
    EXPECT_EQ(webEngineObjects(parent.window), 0u);

    // Open again: a new view, page and load.
    click(button);
    QWebEngineView* second = button->statusWebView();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(waitForLoad(second), true);
    EXPECT_EQ(parent.statusRequests(), 2u);
    // Reopening builds a new set of web-engine objects, three in all under the window.
    EXPECT_EQ(webEngineObjects(parent.window), 3u);
}

TEST(WarningButton, WithoutTheEmbeddedViewItStaysPressedAndDoesNothing) {
    Parent parent;
    // The override is static, so it is set before the button is built and cleared to nullopt at
    // the end so later tests see the real availability.
    WarningButton::setWebViewAvailableForTesting(false);
    auto* button = new WarningButton(&parent.window);
    const QImage pressed = assetImage("assets/WARNING_DOWN.png");
    // Counts click sounds from here on; an unavailable button must play none.
    ClickSoundCounter sounds;

    EXPECT_EQ(shownImage(*button), pressed);
    EXPECT_EQ(button->size(), assetImage("assets/WARNING_NORMAL.png").size());
    enter(button);
    EXPECT_EQ(shownImage(*button), pressed);
    press(button);
    release(button);
    leave(button);
    EXPECT_EQ(shownImage(*button), pressed);

    EXPECT_EQ(sounds.count(), 0);
    EXPECT_EQ(button->statusWebView(), nullptr);
    EXPECT_EQ(webEngineObjects(parent.window), 0u);
    EXPECT_EQ(parent.server.requestCount(), 0u);
    WarningButton::setWebViewAvailableForTesting(std::nullopt);
}

TEST(WarningButton, AClickThatFindsTheViewUnavailableOnlyShowsThePressedLook) {
    Parent parent;
    auto* button = new WarningButton(&parent.window);
    // Set after construction, so the button starts in its normal look and only the click discovers
    // that the view is unavailable.
    WarningButton::setWebViewAvailableForTesting(false);

    playerClick(button);

    EXPECT_EQ(shownImage(*button), assetImage("assets/WARNING_DOWN.png"));
    EXPECT_EQ(button->statusWebView(), nullptr);
    EXPECT_EQ(webEngineObjects(parent.window), 0u);
    WarningButton::setWebViewAvailableForTesting(std::nullopt);
}

}  // namespace
}  // namespace launcher::test
