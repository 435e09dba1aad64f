/*
 * A TextButton captioned LEADERBOARDS whose click does nothing beyond the base press handling.
 */
#include "launcher/gui/buttons/LeaderboardsButton.h"

namespace launcher::gui {

LeaderboardsButton::LeaderboardsButton(QWidget* mainFrame)
    : TextButton(mainFrame, QStringLiteral("LEADERBOARDS"), 0, true) {}

void LeaderboardsButton::on_click() {}

}  // namespace launcher::gui
