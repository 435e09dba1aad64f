#pragma once

#include <QFont>

namespace launcher::gui {

// Extra space after every character of the display font, in pixels. The
// text button keeps a spacing of its own.
inline constexpr qreal LETTER_SPACING = 0.5;

// A new font of the launcher's display family at `pixelSize`, bold, without
// hinting. Set it with QWidget::setFont, never through a style sheet: only a
// font object can turn hinting off, and this typeface is jagged with it.
// The family's files are registered when the application starts.
QFont displayFont(int pixelSize);

}  // namespace launcher::gui
