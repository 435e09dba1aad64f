#pragma once

#include <QDialog>
#include <QList>

class QAction;

namespace launcher::gui {

// Stand-in until the launcher's settings panel exists: a frameless panel
// over `parent` with one row per action and a close button. It deletes
// itself when closed; open() shows it window-modal and returns at once.
class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(QWidget* parent, const QList<QAction*>& actions);
};

}  // namespace launcher::gui
