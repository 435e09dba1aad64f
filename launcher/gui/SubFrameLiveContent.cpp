// Stand-ins until the live background art and the news panel exist: the
// canvas shows the built-in background and loads nothing.

#include "launcher/gui/SubFrame.h"

namespace launcher::gui {

QPixmap SubFrame::_cachedBackground() const {
    return {};
}

void SubFrame::loadBackground() {}

void SubFrame::loadNews() {}

}  // namespace launcher::gui
