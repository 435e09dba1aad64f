#pragma once

#include <QObject>

class QWebEngineView;
class QWidget;

namespace launcher::gui {

class WebRetry;

// The news panel on the left of the main window's canvas: a web view of the
// news page that exists only once the news is asked for (after the window's
// first paint, so that starting the web engine never delays the window) and
// that shows only after a page has loaded; until then the window's art
// shows in its place. The retrying loader loads the page.
class NewsPanel final : public QObject {
    Q_OBJECT

public:
    // The panel belongs to `canvas`, which holds the view and its page.
    explicit NewsPanel(QWidget* canvas);

    // Creates the view and starts loading the news the first time; later
    // calls do nothing.
    void loadNews();

    QWebEngineView* webView() const { return m_webView; }
    WebRetry* newsLoader() const { return m_newsLoader; }
    bool newsRequested() const { return m_newsRequested; }

private:
    void _createNewsView();
    void _onWebViewLoadFinished(bool ok);

    QWidget* const m_canvas;
    QWebEngineView* m_webView = nullptr;
    bool m_newsRequested = false;
    WebRetry* m_newsLoader = nullptr;
};

}  // namespace launcher::gui
