#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/gui/WindowDrag.h"
#include "launcher/gui/buttons/ButtonHost.h"

#include <QDialog>
#include <QPixmap>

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
    explicit ReleaseNotesApiView(QWidget* mainFrame, Platform platform = CURRENT_PLATFORM);

    // Hides the popup; everything stays for the next request.
    void shutdown() override;

    QWebEngineView* releasenotesApiView() const { return m_releasenotesApiView; }
    WebRetry* loader() const { return m_loader; }
    CloseButton* closeButton() const { return m_closeButton; }
    QLabel* bg() const { return m_bg; }
    // The drag state (see WindowDrag).
    bool isMouseMoving() const { return m_drag.isMouseMoving(); }
    void setSystemMoveForTesting(WindowDrag::SystemMove systemMove);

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
    WindowDrag m_drag;
    QLabel* m_bg = nullptr;
    QPixmap m_bg_img;
    QWebEngineView* m_releasenotesApiView = nullptr;
    WebRetry* m_loader = nullptr;
    CloseButton* m_closeButton = nullptr;
};

}  // namespace launcher::gui
