#pragma once

#include "launcher/gui/buttons/LauncherButton.h"

#include <QColor>

class QFont;

namespace launcher::gui {

// A captioned button drawn from the blank plate: the plate's two end caps
// stay as they are and its middle stretches to the button's width. The three
// looks are painted once, at construction, at the next whole multiple of the
// screen's pixel ratio, so hover and press only swap ready pictures and a
// fractional ratio only ever scales them down. A completed click emits
// clicked() (subclasses that replace on_click() never do).
class TextButton : public LauncherButton {
    Q_OBJECT

public:
    static constexpr const char* BLANK_BUTTON = "assets/BLANK_BUTTON.png";
    static constexpr int FONT_PIXEL_SIZE = 13;
    static constexpr qreal LETTER_SPACING = 0.25;
    static constexpr QColor ROLLOVER_TINT{255, 245, 225, 48};
    static constexpr QColor DOWN_TINT{5, 2, 0, 128};
    // The plate's unstretched end caps; a button must be at least two wide.
    static constexpr int CAP_WIDTH = 24;

    // `width` 0 takes the plate's width (133); `pressed` draws the button
    // held down in every look.
    TextButton(QWidget* parent, const QString& text, int width = 0, bool pressed = false);

    // One look of `width` logical pixels at `scale` device pixels per logical
    // pixel; its device pixel ratio stays 1. No tint gives the normal look.
    static QPixmap _render(const QPixmap& blank, const QString& text, int width, int scale,
                           const QColor& tint = QColor());

signals:
    void clicked();

protected:
    void on_click() override;

private:
    // The same with the caption's font worked out already: the looks of one
    // button share it.
    static QPixmap _render(const QPixmap& blank, const QString& text, const QFont& font, int width,
                           int scale, const QColor& tint = QColor());
};

}  // namespace launcher::gui
