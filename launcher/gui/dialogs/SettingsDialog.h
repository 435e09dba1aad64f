#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/gui/WindowDrag.h"
#include "launcher/gui/buttons/ButtonHost.h"

#include <QDialog>
#include <QList>
#include <QPixmap>

class QAction;
class QScrollArea;

namespace launcher::gui {

class CloseButton;

// The launcher's settings panel: a small frameless window drawn on the
// popup art, with one row per settings action of the core. A checkable
// action becomes a check box kept in step with it both ways; any other
// becomes a button that closes the panel and then triggers it. The panel
// owns no setting and no action: the core's handlers on the actions do the
// work, and the actions outlive every panel. A new panel is built for every
// opening and deletes itself when it closes.
class SettingsDialog final : public QDialog, public ButtonHost {
    Q_OBJECT

public:
    static constexpr int WIDTH = 380;
    static constexpr int BUTTON_WIDTH = 200;
    static constexpr int MAX_OPTIONS_HEIGHT = 300;
    // Kept free at the right of the content column for the options' scroll bar.
    static constexpr int SCROLLBAR_GUTTER = 26;
    static constexpr const char* FRAME_ART = "assets/BACKGROUND_NEWS_POPUP.png";
    static const QString CSS_TITLE;
    static const QString CSS_SCROLL;

    // `actions` in the core's order; the close button's place follows
    // `platform`. Builds the panel without showing it.
    SettingsDialog(QWidget* parent, const QList<QAction*>& actions,
                   Platform platform = CURRENT_PLATFORM);

    // What the close button calls: closes the panel.
    void shutdown() override;

    // Test seam: the window system's move, which the offscreen platform and
    // an X server without a window manager refuse.
    void setSystemMoveForTesting(WindowDrag::SystemMove systemMove);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QScrollArea* _makeOptions(const QList<QAction*>& actions);
    QWidget* _makeRow(QAction* action);

    QPixmap frameArt;
    CloseButton* closeButton = nullptr;
    WindowDrag::SystemMove m_systemMove = startSystemMove;
};

}  // namespace launcher::gui
