#pragma once

#include <QDialog>

namespace launcher::gui {

// The least form of the display-options dialog, until the dialog proper
// lands: a frameless 220 x 200 dialog titled "Display Options" over
// `mainFrame` that runs modally inside its own construction and closes on a
// mouse press and release on its surface. It has no renderer choice yet.
class OptionsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* mainFrame);

    void on_click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};

}  // namespace launcher::gui
