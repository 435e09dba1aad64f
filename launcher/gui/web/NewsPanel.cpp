#include "launcher/gui/web/NewsPanel.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/ButtonHost.h"
#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/WebLayerWatch.h"
#include "launcher/gui/web/WebRetry.h"

#include <QColor>
#include <QWebEngineView>

namespace launcher::gui {

namespace {

constexpr QPoint NEWS_POS{63, 180};
constexpr QSize NEWS_SIZE{340, 350};

// Text in the news cannot be selected with the mouse.
constexpr const char* NO_TEXT_SELECTION =
    "document.body.style.userSelect = 'none';\n"
    "document.body.style.webkitUserSelect = 'none';";

}  // namespace

NewsPanel::NewsPanel(QWidget* canvas) : QObject(canvas), m_canvas(canvas) {}

void NewsPanel::_createNewsView() {
    m_webView = new QWebEngineView(m_canvas);
    // The news page may paint an opaque background over the window's art.
    new WebLayerWatch(m_webView);
    m_webView->hide();
    m_webView->move(NEWS_POS);
    m_webView->resize(NEWS_SIZE);
}

void NewsPanel::loadNews() {
    if (m_newsRequested)
        return;
    m_newsRequested = true;
    if (!m_webView)
        _createNewsView();
    auto* page = new CustomWebEnginePage(m_canvas);
    page->setStatusLine(ButtonHost::statusLineOf(m_canvas));
    m_webView->setPage(page);
    m_webView->page()->setBackgroundColor(QColor(QStringLiteral("transparent")));
    // Before the loader connects its own: this sees every report first.
    connect(m_webView, &QWebEngineView::loadFinished, this, &NewsPanel::_onWebViewLoadFinished);
    m_newsLoader = new WebRetry(m_webView, QString::fromStdString(globals().URL_LAUNCHER_API),
                                QStringLiteral("News"));
    m_newsLoader->load();
}

void NewsPanel::_onWebViewLoadFinished(bool ok) {
    // A clicked link that went to the browser: the news is still there.
    if (!ok && CustomWebEnginePage::lastLoadRefused(m_webView->page()))
        return;
    logLine(std::string("WebView load finished: ") + (ok ? "True" : "False") +
            " URL: " + escapeControls(m_webView->url().toString().toStdString()));
    if (!ok) {
        logLine("WebView failed to load the page.");
        return;
    }
    m_webView->page()->runJavaScript(QLatin1String(NO_TEXT_SELECTION));
    m_webView->show();
}

}  // namespace launcher::gui
