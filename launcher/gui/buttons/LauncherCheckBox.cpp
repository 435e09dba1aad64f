/*
 * Builds the launcher's check box. The display font is set on the widget itself, and a style sheet
 * supplies the colours, with its text colour filled in from DISPLAY_COLOR.
 */
#include "launcher/gui/buttons/LauncherCheckBox.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/DisplayFont.h"

namespace launcher::gui {

namespace {

// The disabled rules come last so that a ticked, disabled box takes their
// colours and keeps its check mark.
constexpr const char* kStyle = R"(
        QCheckBox {
            color: %s;
            outline: none; /* Remove focus outline */
        }
        QCheckBox::indicator {
            width: 11px;
            height: 11px;
            border: 1px solid #b8913f;
            border-radius: 2px;
            background-color: #1d140c;
        }
        QCheckBox::indicator:hover {
            border-color: gold;
        }
        QCheckBox::indicator:checked {
            background-color: #d9ad4a;
            border-color: gold;
            image: url(:/JPEG/assets/CHECKMARK.png);
        }
        QCheckBox:disabled {
            color: #8c7a5c;
        }
        QCheckBox::indicator:disabled {
            border-color: #5a4a30;
            background-color: #120c07;
        }
        )";

}  // namespace

LauncherCheckBox::LauncherCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // The font goes on the widget, since the sheet names none.
    setFont(displayFont(15));
    setStyleSheet(get_style());
}

QString LauncherCheckBox::get_style() {
    // Every "%s" in the sheet is replaced, not only the first. Only the enabled text colour uses
    // it, so the indicator and disabled colours stay fixed.
    return QString::fromLatin1(kStyle).replace(QStringLiteral("%s"),
                                               QString::fromLatin1(DISPLAY_COLOR));
}

}  // namespace launcher::gui
