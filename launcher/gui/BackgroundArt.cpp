/*
 * Shows the frame artwork from the built-in resources as a plain label.
 */
#include "launcher/gui/BackgroundArt.h"

#include "launcher/globals/globals.h"

namespace launcher::gui {

BackgroundArt::BackgroundArt(QWidget* mainFrame) : QLabel(mainFrame) {
    setPixmap(QPixmap(get_path(QStringLiteral("assets/BACKGROUND_ART.png"))));
}

}  // namespace launcher::gui
