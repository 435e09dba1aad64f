#pragma once

#include "launcher/globals/Platform.h"

#include <QPoint>
#include <QSize>

class QWidget;

namespace launcher::gui {

// The main window's fixed size and where each widget of its canvas stands,
// in canvas pixels. There are no layouts: every widget is moved (and, where
// a size is given, resized) to these places.
inline constexpr QSize WINDOW_SIZE{1001, 670};

// The pixel size of the display font on the status line and the two
// version labels.
inline constexpr int STATUS_FONT_SIZE = 17;
// The built-in background picture, shown when there is no live one.
inline constexpr const char* DEFAULT_BACKGROUND = "assets/DEFAULT_BACKGROUND.png";

enum class Slot {
    LoginFrame,
    CloseButton,
    MinimizeButton,
    PlayButton,
    RememberMe,
    WebsiteButton,
    SupportButton,
    WikiButton,
    AccountButton,
    ReleaseNotesButton,
    LeaderboardsButton,
    SettingsButton,
    AccountBox,
    PasswordInput,
    UpdatesLabel,
    DownloadProgressBar,
    LauncherVersionLabel,
    GameserverVersionLabel,
    CompositingStandIn,
};

// The launcher version label's width in a test environment, and the width
// it grows to when it notes a downloaded update.
inline constexpr int WIDE_VERSION_LABEL_WIDTH = 420;

// Moves `widget` to its slot's place on `platform` and gives it the slot's
// size, if the slot has one; otherwise the widget keeps its own size. In a
// test environment the launcher version label is wider.
void place(QWidget* widget, Slot slot, Platform platform, bool testEnvironment = false);

}  // namespace launcher::gui
