#pragma once

#include <QHash>
#include <QObject>

class QWidget;

namespace launcher::gui {

// Keeps a web view's page on screen when the page paints an opaque
// background of its own over a transparent page background.
//
// The view draws its page in a layer that the window composes with its
// other widgets. While the page is transparent the layer lies above them;
// once the page paints an opaque background, the web engine composes the
// layer beneath the window's own pixels instead, where only a repaint of
// the layer's area cuts the hole it shows through. The engine switches
// after the view's last repaint, so without one whatever the window draws
// under the view (the popup's art) covers the page. This watches the
// view's layers and repaints the view whenever one switches.
//
// A child of the view, it goes with it.
class WebLayerWatch final : public QObject {
    Q_OBJECT

public:
    explicit WebLayerWatch(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* child);

    QWidget* const m_view;
    // How each layer was composed at its last paint: above the window's
    // pixels or not.
    QHash<const QObject*, bool> m_onTop;
};

}  // namespace launcher::gui
