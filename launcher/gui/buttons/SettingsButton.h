#pragma once

#include "launcher/gui/buttons/LauncherButton.h"

#include <QColor>

namespace launcher::gui {

// The gear at the bottom left of the main window: a click calls its host's
// showSettings(). One piece of art, drawn scaled into a 40 x 40 square; the
// hover and pressed looks are that art tinted once, at construction.
class SettingsButton final : public LauncherButton {
    Q_OBJECT

public:
    static constexpr int SIZE = 40;
    // A light warm tint for hover, black to darken for pressed.
    static constexpr QColor ROLLOVER_TINT{255, 240, 200, 55};
    static constexpr QColor DOWN_TINT{0, 0, 0, 90};

    explicit SettingsButton(QWidget* mainFrame);

protected:
    void on_click() override;
};

// A copy of `pixmap` with `color` laid over it by the colour's alpha;
// transparent pixels stay transparent. A null pixmap gives a null pixmap.
QPixmap tinted(const QPixmap& pixmap, const QColor& color);

}  // namespace launcher::gui
