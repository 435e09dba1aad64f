#pragma once

#include <QDialog>

class QRadioButton;

namespace launcher::gui {

// The display options: the game's renderer, "OpenGL" or "DirectX9", kept in
// game_api.txt in the working folder (the game folder) for the game to
// read. The file holds exactly "pandagl" or "pandadx9", nothing else; any
// other content counts as "pandagl" and is rewritten. Every choice is
// written at once.
//
// The dialog runs modally inside its own construction and returns when it
// has closed; a press and release on its surface closes it. When the file
// cannot be read or set up, the dialog is not shown and the error goes to
// standard error only; a failed write on a choice is reported the same way
// and leaves the dialog open.
class OptionsDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* GAME_API_FILE = "game_api.txt";
    static constexpr const char* API_OPENGL = "pandagl";
    static constexpr const char* API_DIRECTX9 = "pandadx9";

    explicit OptionsDialog(QWidget* mainFrame);

    // Replaces the file's content with `api` when it is one of the two
    // values; any other text is ignored.
    void writeApi(const QString& api);
    void on_click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* const mainFrame;
    QRadioButton* opengl;
    QRadioButton* dx9;
    bool pressed = false;
};

}  // namespace launcher::gui
