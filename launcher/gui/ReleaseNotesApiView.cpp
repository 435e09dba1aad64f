/*
 * A hidden frameless dialog whose show requests are accepted and ignored.
 */
#include "launcher/gui/ReleaseNotesApiView.h"

namespace launcher::gui {

ReleaseNotesApiView::ReleaseNotesApiView(QWidget* mainFrame)
    : QDialog(mainFrame, Qt::FramelessWindowHint) {
    hide();
}

void ReleaseNotesApiView::onRequest(bool /*show*/) {}

}  // namespace launcher::gui
