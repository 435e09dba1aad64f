/*
 * Fixes the range of the main window's progress bar to 0 to 100 per cent.
 */
#include "launcher/gui/DownloadProgressBar.h"

namespace launcher::gui {

DownloadProgressBar::DownloadProgressBar(QWidget* mainFrame) : QProgressBar(mainFrame) {
    setMinimum(0);
    setMaximum(100);
}

}  // namespace launcher::gui
