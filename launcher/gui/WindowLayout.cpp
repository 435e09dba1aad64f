#include "launcher/gui/WindowLayout.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace launcher::gui {

namespace {

struct Row {
    Slot slot;
    QPoint pos;
    std::optional<QPoint> macPos;  // where macOS puts it, if elsewhere
    QSize size;                    // invalid: the widget's own size
};

constexpr QSize OWN;

// The one table of places, in the order in which the canvas makes them.
constexpr std::array ROWS{
    Row{Slot::LoginFrame, {490, 220}, {}, OWN},
    Row{Slot::CloseButton, {933, 25}, QPoint{40, 25}, OWN},
    Row{Slot::MinimizeButton, {899, 25}, QPoint{74, 25}, OWN},
    Row{Slot::PlayButton, {740, 242}, {}, OWN},
    // Its box lines up with the Play button's plate above it.
    Row{Slot::RememberMe, {741, 285}, {}, OWN},
    Row{Slot::WebsiteButton, {70, 585}, {}, OWN},
    Row{Slot::SupportButton, {203, 585}, {}, OWN},
    Row{Slot::WikiButton, {336, 585}, {}, OWN},
    Row{Slot::AccountButton, {470, 585}, {}, OWN},
    Row{Slot::ReleaseNotesButton, {602, 585}, {}, OWN},
    Row{Slot::LeaderboardsButton, {735, 585}, {}, OWN},
    Row{Slot::SettingsButton, {8, 594}, {}, OWN},
    Row{Slot::AccountBox, {515, 235}, {}, {210, 29}},
    Row{Slot::PasswordInput, {515, 276}, {}, {210, 29}},
    Row{Slot::UpdatesLabel, {369, 190}, {}, {600, 23}},
    Row{Slot::DownloadProgressBar, {500, 200}, {}, {330, 30}},
    // The two version labels stay on the wood of the frame's top-left corner,
    // which ends 218 pixels right of them.
    Row{Slot::LauncherVersionLabel, {40, 76}, {}, {210, 23}},
    Row{Slot::GameserverVersionLabel, {40, 58}, {}, {210, 23}},
    Row{Slot::CompositingStandIn, {0, 0}, {}, {0, 0}},
};

const Row& rowOf(Slot slot) {
    return *std::find_if(ROWS.begin(), ROWS.end(),
                         [slot](const Row& row) { return row.slot == slot; });
}

}  // namespace

void place(QWidget* widget, Slot slot, Platform platform) {
    const Row& row = rowOf(slot);
    widget->move(platform == Platform::Mac && row.macPos ? *row.macPos : row.pos);
    if (row.size.isValid())
        widget->resize(row.size);
}

}  // namespace launcher::gui
