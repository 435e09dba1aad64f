#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/gui/ButtonHost.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>

#include <functional>

class QLabel;
class QWebEngineView;

namespace launcher::gui {

class CloseButton;
class WebRetry;

// The release-notes popup: a frameless, translucent, modeless dialog over
// the main window's canvas that shows the release-notes page in a web view
// framed by the launcher's art. It stays empty and hidden until the first
// request to show it, so a run that never asks for the notes makes no web
// engine object for it; the first request builds it and later ones reload
// the page and show it again. Its close button only hides it, and the
// player drags it by its frame.
class ReleaseNotesApiView final : public QDialog, public ButtonHost {
    Q_OBJECT

public:
    // Asks the window system to move the popup; false when it does not.
    using SystemMove = std::function<bool(QWidget*)>;

    explicit ReleaseNotesApiView(QWidget* mainFrame, Platform platform = CURRENT_PLATFORM);

    // Hides the popup; everything stays for the next request.
    void shutdown() override;

    QWebEngineView* releasenotesApiView() const { return m_releasenotesApiView; }
    WebRetry* loader() const { return m_loader; }
    CloseButton* closeButton() const { return m_closeButton; }
    QLabel* bg() const { return m_bg; }
    bool isMouseMoving() const { return m_isMouseMoving; }

    // Test seam: Xvfb and the offscreen platform refuse the system move, so
    // tests stand in for a system that grants it.
    void setSystemMoveForTesting(SystemMove systemMove);

public slots:
    // The request to show the release notes; false does nothing at all.
    void onRequest(bool show);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _build();

    QWidget* const mainFrame;
    const Platform m_platform;
    SystemMove m_systemMove;
    bool m_isMouseMoving = false;
    QPoint m_lastMousePos;  // global, whole pixels
    QLabel* m_bg = nullptr;
    QPixmap m_bg_img;
    QWebEngineView* m_releasenotesApiView = nullptr;
    WebRetry* m_loader = nullptr;
    CloseButton* m_closeButton = nullptr;
};

}  // namespace launcher::gui
