#pragma once

#include <QCheckBox>

namespace launcher::gui {

// The launcher's check box: gold text in the display font and a small square
// indicator in the launcher's colours with the built-in check mark. Its
// behaviour is QCheckBox's own.
class LauncherCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit LauncherCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    // The style sheet: no font, which stays on the widget (see displayFont).
    static QString get_style();
};

}  // namespace launcher::gui
