/*
 * A click toggles an embedded view of the status page. With none open, it builds a view and a
 * CustomWebEnginePage on the main frame, loads the status URL and shows it. With one open, it
 * hides and closes it, schedules both for deletion and restores the base image. Availability is
 * one static answer for every button: the test override when it holds a value, otherwise the build
 * macro.
 */
#include "launcher/gui/web/WarningButton.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/ButtonHost.h"
#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/WebLayerWatch.h"

#include <QColor>
#include <QUrl>
#include <QWebEngineView>

namespace launcher::gui {

namespace {

// Only the GUI thread asks.
std::optional<bool> availableForTesting;

constexpr QPoint STATUS_VIEW_POS{250, 150};
constexpr QSize STATUS_VIEW_SIZE{500, 400};

}  // namespace

bool WarningButton::webViewAvailable() {
    // An override of false wins as surely as true; only an empty optional falls back to the build
    // macro.
    return availableForTesting.value_or(VELMORA_WEB_VIEW_AVAILABLE != 0);
}

void WarningButton::setWebViewAvailableForTesting(std::optional<bool> available) {
    availableForTesting = available;
}

WarningButton::WarningButton(QWidget* mainFrame) : LauncherButton(mainFrame) {
    loadLooks(QStringLiteral("WARNING"));
    if (webViewAvailable()) {
        setPixmap(img_base);
    } else {
        setPixmap(img_clicked);
        enabled = false;
    }
    resize(img_base.size());
}

void WarningButton::on_click() {
    if (!webViewAvailable()) {
        setPixmap(img_clicked);
        return;
    }
    if (m_statusWebView) {
        // The page is taken first because it is parented to mainFrame, not to the view, and needs
        // its own deleteLater.
        QWebEnginePage* page = m_statusWebView->page();
        m_statusWebView->hide();
        m_statusWebView->close();
        // A closed view is never shown again; the view goes before its page.
        m_statusWebView->deleteLater();
        page->deleteLater();
        // Nulling the member sends the next click down the build path below.
        m_statusWebView = nullptr;
        setPixmap(img_base);
        return;
    }
    m_statusWebView = new QWebEngineView(mainFrame);
    auto* page = new CustomWebEnginePage(mainFrame);
    page->setStatusLine(ButtonHost::statusLineOf(mainFrame));
    m_statusWebView->setPage(page);
    // The status page paints an opaque background over the window's art.
    new WebLayerWatch(m_statusWebView);
    m_statusWebView->setUrl(QUrl(QString::fromStdString(globals().URL_STATUS)));
    m_statusWebView->move(STATUS_VIEW_POS);
    m_statusWebView->resize(STATUS_VIEW_SIZE);
    m_statusWebView->page()->setBackgroundColor(QColor(QStringLiteral("transparent")));
    m_statusWebView->show();
}

}  // namespace launcher::gui
