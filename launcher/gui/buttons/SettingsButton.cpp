/*
 * Builds the gear button from one image and derives its hover and pressed looks by tinting copies
 * of it. Clicks are forwarded to the host's showSettings().
 */
#include "launcher/gui/buttons/SettingsButton.h"

#include "launcher/gui/buttons/ButtonHost.h"

#include <QPainter>

namespace launcher::gui {

QPixmap tinted(const QPixmap& pixmap, const QColor& color) {
    // Painting happens on a separate copy, so the source pixmap is left untouched.
    QPixmap result = pixmap.copy();
    if (result.isNull())
        return result;
    QPainter painter(&result);
    // Keeps each pixel's own alpha, so no tinted square shows around the art.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), color);
    return result;
}

SettingsButton::SettingsButton(QWidget* mainFrame) : LauncherButton(mainFrame) {
    img_base = asset(QStringLiteral("assets/SETTINGS_GEAR.png"));
    img_clicked = tinted(img_base, DOWN_TINT);
    img_over = tinted(img_base, ROLLOVER_TINT);
    // Scaled contents make the art fill the 40 x 40 square whatever the image's own size.
    setScaledContents(true);
    setPixmap(img_base);
    resize(SIZE, SIZE);
    setToolTip(QStringLiteral("Launcher Settings"));
}

void SettingsButton::on_click() {
    if (ButtonHost* target = host("showSettings"))
        target->showSettings();
}

}  // namespace launcher::gui
