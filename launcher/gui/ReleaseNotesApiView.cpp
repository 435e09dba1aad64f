#include "launcher/gui/ReleaseNotesApiView.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/CloseButton.h"
#include "launcher/gui/CustomWebEnginePage.h"
#include "launcher/gui/WebRetry.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QWindow>

#include <utility>

namespace launcher::gui {

namespace {

constexpr QSize POPUP_SIZE{500, 580};
constexpr QPoint VIEW_POS{30, 30};
constexpr QSize VIEW_SIZE{450, 525};

bool askWindowSystem(QWidget* popup) {
    QWindow* native = popup->windowHandle();
    return native != nullptr && native->startSystemMove();
}

}  // namespace

ReleaseNotesApiView::ReleaseNotesApiView(QWidget* mainFrame, Platform platform)
    : QDialog(mainFrame, Qt::FramelessWindowHint),
      mainFrame(mainFrame),
      m_platform(platform),
      m_systemMove(askWindowSystem) {}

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
    m_releasenotesApiView->setPage(new CustomWebEnginePage(this));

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

void ReleaseNotesApiView::setSystemMoveForTesting(SystemMove systemMove) {
    m_systemMove = std::move(systemMove);
}

void ReleaseNotesApiView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A granted move also ends a manual drag: with the flag left set, hover
    // moves after the system's move would drag the popup by hand.
    if (m_systemMove(this)) {
        m_isMouseMoving = false;
        return;
    }
    m_lastMousePos = event->globalPosition().toPoint();
    m_isMouseMoving = true;
}

void ReleaseNotesApiView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_isMouseMoving)
        return;
    const QPoint pos = event->globalPosition().toPoint();
    move(this->pos() + pos - m_lastMousePos);
    m_lastMousePos = pos;
}

void ReleaseNotesApiView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_isMouseMoving = false;
}

void ReleaseNotesApiView::leaveEvent(QEvent*) {
    m_isMouseMoving = false;
}

}  // namespace launcher::gui
