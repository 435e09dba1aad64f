#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace launcher::gui {

// The small frameless window that stands in for the main window while the
// launcher installs a required update of itself: one status line, a thin
// progress bar while there is something to measure, and one detail line
// over the update frame art. The core creates, feeds and closes it; the
// player can only drag it with the left button.
class UpdateWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH = 520;
    static constexpr int HEIGHT = 250;
    static const QString CSS_STATUS;
    static const QString CSS_DETAIL;
    static const QString CSS_PROGRESS;

    UpdateWindow();

    // Where a window of `size` goes to sit in the middle of `available`,
    // rounding down (also below zero when the area is the smaller).
    static QPoint centeredTopLeft(const QRect& available, const QSize& size);

    void setStatus(const QString& text);
    void setDetail(const QString& text);
    // Handed to the bar unchanged: it ignores values outside 0-100.
    void setProgress(int percent);
    // Every showing starts the bar again from 0; hiding keeps its value.
    void setProgressVisible(bool visible);

    QLabel* statusLabel() const { return m_statusLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* detailLabel() const { return m_detailLabel; }

    // Test seam: the system move is refused by Xvfb and the offscreen
    // platform.
    void setSystemMoveForTesting(std::function<void(QWidget*)> systemMove);

signals:
    // The window system asked to close the window (not the core's close()).
    // The window stays; whoever owns it decides whether the launcher quits.
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void centerOnPrimaryScreen();

    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QLabel* m_detailLabel;
    std::function<void(QWidget*)> m_systemMove;
};

}  // namespace launcher::gui
