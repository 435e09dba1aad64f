#pragma once

#include <QProgressBar>

namespace launcher::gui {

// The main window's download progress bar, in whole per cent. Its place,
// looks and visibility are the canvas's to set.
class DownloadProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    explicit DownloadProgressBar(QWidget* mainFrame);
};

}  // namespace launcher::gui
