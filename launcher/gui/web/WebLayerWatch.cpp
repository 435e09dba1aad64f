#include "launcher/gui/web/WebLayerWatch.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

namespace launcher::gui {

WebLayerWatch::WebLayerWatch(QWidget* view) : QObject(view), m_view(view) {
    view->installEventFilter(this);
    for (QObject* child : view->children())
        watch(child);
}

void WebLayerWatch::watch(QObject* child) {
    // The engine may add its layer after the watch begins.
    if (child != this && child->isWidgetType())
        child->installEventFilter(this);
}

bool WebLayerWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view) {
        if (event->type() == QEvent::ChildPolished)
            watch(static_cast<QChildEvent*>(event)->child());
        else if (event->type() == QEvent::ChildRemoved)
            m_onTop.remove(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (event->type() != QEvent::Paint)
        return false;
    const bool onTop = static_cast<QWidget*>(watched)->testAttribute(Qt::WA_AlwaysStackOnTop);
    const auto before = m_onTop.constFind(watched);
    if (before == m_onTop.constEnd() || *before != onTop) {
        m_onTop.insert(watched, onTop);
        // A repaint of the view's area, not only of the layer, cuts the hole.
        m_view->update();
    }
    return false;
}

}  // namespace launcher::gui
