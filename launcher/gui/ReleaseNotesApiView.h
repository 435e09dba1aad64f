#pragma once

#include <QDialog>

namespace launcher::gui {

// Stand-in until the release-notes popup with its web view exists: a hidden
// frameless dialog of the main window's canvas whose onRequest does nothing.
class ReleaseNotesApiView final : public QDialog {
    Q_OBJECT

public:
    explicit ReleaseNotesApiView(QWidget* mainFrame);

public slots:
    void onRequest(bool show);
};

}  // namespace launcher::gui
