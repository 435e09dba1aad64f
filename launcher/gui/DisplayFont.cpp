/*
 * Builds the launcher's display font: its family at a given pixel size, bold, unhinted, with fixed
 * extra letter spacing.
 */
#include "launcher/gui/DisplayFont.h"

#include "launcher/globals/globals.h"

namespace launcher::gui {

QFont displayFont(int pixelSize) {
    QFont font(QString::fromLatin1(DISPLAY_FONT));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, LETTER_SPACING);
    return font;
}

}  // namespace launcher::gui
