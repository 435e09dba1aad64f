#include "launcher/gui/web/ReleaseNotesApiView.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/ButtonHost.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/WebLayerWatch.h"
#include "launcher/gui/web/WebRetry.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QWebEngineView>

#include <utility>

namespace launcher::gui {

namespace {

constexpr QSize POPUP_SIZE{500, 580};
constexpr QPoint VIEW_POS{30, 30};
constexpr QSize VIEW_SIZE{450, 525};

}  // namespace

ReleaseNotesApiView::ReleaseNotesApiView(QWidget* mainFrame, Platform platform)
    : QDialog(mainFrame, Qt::FramelessWindowHint),
      mainFrame(mainFrame),
      m_platform(platform),
      m_drag(this) {}

void ReleaseNotesApiView::onRequest(bool show) {
    if (!show)
        return;
    if (!m_releasenotesApiView) {
        _build();
        return;
    }
    // The view's own reload: no watchdog, but a failure still retries.
    m_releasenotesApiView->reload();
    this->show();
}

void ReleaseNotesApiView::_build() {
    setFixedSize(POPUP_SIZE);
    // Before the native window first exists.
    setAttribute(Qt::WA_TranslucentBackground);
    show();

    m_bg = new QLabel(this);
    m_bg_img = QPixmap(get_path(QStringLiteral("assets/BACKGROUND_NEWS_POPUP.png")));
    m_bg->setStyleSheet(QStringLiteral("background:transparent;"));
    m_bg->setPixmap(m_bg_img);
    // Shown without a layout around it, the label takes its art's size.
    m_bg->show();

    m_releasenotesApiView = new QWebEngineView(this);
    auto* page = new CustomWebEnginePage(this);
    page->setStatusLine(ButtonHost::statusLineOf(mainFrame));
    m_releasenotesApiView->setPage(page);
    // The page may paint an opaque background over the art.
    new WebLayerWatch(m_releasenotesApiView);

    m_loader =
        new WebRetry(m_releasenotesApiView, QString::fromStdString(globals().URL_RELEASE_NOTES_API),
                     QStringLiteral("Release notes"));
    m_loader->load();

    m_releasenotesApiView->resize(VIEW_SIZE);
    m_releasenotesApiView->move(VIEW_POS);
    m_releasenotesApiView->show();

    m_closeButton = new CloseButton(this);
    m_closeButton->place(CloseButton::Place::ReleaseNotesPopup, m_platform);
    m_closeButton->show();

    m_releasenotesApiView->page()->setBackgroundColor(QColor(QStringLiteral("transparent")));
    setMouseTracking(true);
}

void ReleaseNotesApiView::shutdown() {
    close();
}

void ReleaseNotesApiView::setSystemMoveForTesting(WindowDrag::SystemMove systemMove) {
    m_drag.setSystemMoveForTesting(std::move(systemMove));
}

// Presses on the art frame reach the popup; the page and the close button
// keep theirs.
void ReleaseNotesApiView::mousePressEvent(QMouseEvent* event) {
    m_drag.press(*event);
}

void ReleaseNotesApiView::mouseMoveEvent(QMouseEvent* event) {
    m_drag.move(*event);
}

void ReleaseNotesApiView::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.release(*event);
}

void ReleaseNotesApiView::leaveEvent(QEvent*) {
    m_drag.leave();
}

}  // namespace launcher::gui
