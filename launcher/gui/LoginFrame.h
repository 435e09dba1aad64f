#pragma once

#include <QLabel>
#include <QPixmap>

namespace launcher::gui {

// The picture behind the login form's fields, Play and "Save Login?", at
// the size of its artwork.
class LoginFrame final : public QLabel {
    Q_OBJECT

public:
    explicit LoginFrame(QWidget* mainFrame);

    QPixmap img_base;
};

}  // namespace launcher::gui
