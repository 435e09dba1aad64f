#pragma once

#include "launcher/gui/buttons/TextButton.h"

namespace launcher::gui {

// "LEADERBOARDS": drawn held down in every look; a click plays the click
// sound and does nothing else (it never emits clicked()).
class LeaderboardsButton final : public TextButton {
    Q_OBJECT

public:
    explicit LeaderboardsButton(QWidget* mainFrame);

protected:
    void on_click() override;
};

}  // namespace launcher::gui
