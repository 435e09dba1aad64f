/*
 * Builds a fixed-size frameless window with the update frame art as a background label, plus a
 * status line, a hidden progress bar and a detail line, all placed by hand at fixed coordinates.
 * The constructor centres the window on the primary screen with centeredTopLeft. The setters pass
 * text and values straight to the child widgets. A left press starts a system move through a
 * replaceable function, and a close from the window system becomes the closeRequested signal.
 */
#include "launcher/gui/dialogs/UpdateWindow.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/DisplayFont.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <utility>

namespace launcher::gui {

namespace {

// Rounds toward negative infinity, unlike the built-in division.
int floorHalf(int value) {
    // For example, 5 gives 2, but -5 gives -((5 + 1) / 2) = -3, where -5 / 2 would give -2.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

void startNativeMove(QWidget* window) {
    // Does nothing while the widget has no native window, since windowHandle() is null until one
    // is created.
    if (QWindow* native = window->windowHandle())
        native->startSystemMove();
}

}  // namespace

const QString UpdateWindow::CSS_STATUS =
    QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(DISPLAY_COLOR));
const QString UpdateWindow::CSS_DETAIL =
    QStringLiteral("QLabel { font-family: %1; color: #E2DCCD; font-size: 13px; }")
        .arg(QLatin1String(SERIF_FONT));
const QString UpdateWindow::CSS_PROGRESS = QStringLiteral(
    "\n"
    "QProgressBar {\n"
    "    border: 1px solid #6E4729;\n"
    "    border-radius: 5px;\n"
    "    background-color: #000;\n"
    "}\n"
    "QProgressBar::chunk {\n"
    "    border-radius: 4px;\n"
    "    background-color: orange;\n"
    "}\n");

UpdateWindow::UpdateWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint), m_systemMove(startNativeMove) {
    // Lets the transparent parts of the frame art show what lies behind the frameless window.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));
    QIcon icon;
    icon.addFile(get_path(QStringLiteral("assets/AppIcon.png")));
    setWindowIcon(icon);
    setFixedSize(WIDTH, HEIGHT);

    // Created before the other children, so the labels and bar paint above it.
    auto* background = new QLabel(this);
    background->setPixmap(QPixmap(get_path(QStringLiteral("assets/UPDATE_FRAME.png"))));
    background->resize(WIDTH, HEIGHT);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setGeometry(40, 128, WIDTH - 80, 28);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setFont(displayFont(22));
    m_statusLabel->setStyleSheet(CSS_STATUS);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setGeometry(90, 166, WIDTH - 180, 12);
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(CSS_PROGRESS);
    // Stays hidden until setProgressVisible(true).
    m_progressBar->hide();

    m_detailLabel = new QLabel(this);
    m_detailLabel->setGeometry(40, 188, WIDTH - 80, 22);
    m_detailLabel->setAlignment(Qt::AlignCenter);
    m_detailLabel->setStyleSheet(CSS_DETAIL);

    // The labels and the bar ignore presses, so a press anywhere reaches the
    // window and drags it.
    centerOnPrimaryScreen();
}

QPoint UpdateWindow::centeredTopLeft(const QRect& available, const QSize& size) {
    // For example, an area at (0, 0) of 1920x1080 and a size of 520x250 give (700, 415). An area
    // 501 wide gives floorHalf(-19) = -10.
    return {available.left() + floorHalf(available.width() - size.width()),
            available.top() + floorHalf(available.height() - size.height())};
}

void UpdateWindow::centerOnPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window keeps whatever position Qt gave it.
    if (!screen)
        return;
    move(centeredTopLeft(screen->availableGeometry(), {WIDTH, HEIGHT}));
}

void UpdateWindow::setStatus(const QString& text) {
    m_statusLabel->setText(text);
}

void UpdateWindow::setDetail(const QString& text) {
    m_detailLabel->setText(text);
}

void UpdateWindow::setProgress(int percent) {
    m_progressBar->setValue(percent);
}

void UpdateWindow::setProgressVisible(bool visible) {
    m_progressBar->setVisible(visible);
    if (visible)
        m_progressBar->setValue(0);
}

void UpdateWindow::setSystemMoveForTesting(std::function<void(QWidget*)> systemMove) {
    m_systemMove = std::move(systemMove);
}

void UpdateWindow::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored, and QWidget's handler is never called.
    if (event->button() == Qt::LeftButton)
        m_systemMove(this);
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // Every quit goes through the core, which refuses one while an install
    // runs; the core's own close() is not spontaneous and goes through.
    if (event->spontaneous()) {
        // Ignoring the event keeps the window open; only the signal's receiver can close it, with
        // a non-spontaneous close().
        event->ignore();
        emit closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace launcher::gui
