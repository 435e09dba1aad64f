// The canvas's live content: the background picture that the service
// chooses, kept in a cache for the next start, and the news panel.

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundImageLoader.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/web/NewsPanel.h"

#include <QImage>

namespace launcher::gui {

QPixmap SubFrame::_cachedBackground() const {
    return m_backgroundCache.cached();
}

QPixmap SubFrame::_defaultBackground() {
    return QPixmap(get_path(QLatin1String(DEFAULT_BACKGROUND)));
}

void SubFrame::loadBackground() {
    if (m_backgroundRequested)
        return;
    m_backgroundRequested = true;
    m_backgroundLoader->start();
}

void SubFrame::_onBackgroundLoaded(const QByteArray& data) {
    const QImage image = decodeBackground(data);
    if (image.isNull()) {
        logLine(":LauncherGUI: Background image data could not be decoded.");
        return;
    }
    setPixmap(QPixmap::fromImage(image));
    // Only bytes that decoded reach the cache.
    m_backgroundCache.store(data);
}

void SubFrame::_onNoLiveBackground() {
    setPixmap(_defaultBackground());
    m_backgroundCache.remove();
}

void SubFrame::loadNews() {
    m_news->loadNews();
}

bool SubFrame::newsRequested() const {
    return m_news->newsRequested();
}

QWebEngineView* SubFrame::webView() const {
    return m_news->webView();
}

}  // namespace launcher::gui
