#pragma once

#include "launcher/globals/Platform.h"

#include <QPoint>
#include <QSize>

class QWidget;

namespace launcher::gui {

// The main window's fixed size and where each widget of its canvas stands,
// in canvas pixels. There are no layouts: every widget is moved (and, where
// a size is given, resized) to these places; the status line and the
// launcher version label then grow upwards from theirs for their extra
// lines, and the server's version label moves up a line when the launcher's
// takes two.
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

// The status line's text keeps this far inside both ends of its slot, so
// that it stays off the news panel's frame on the left; it breaks into a
// second line above the first rather than run on.
inline constexpr int STATUS_TEXT_MARGIN = 56;
// A status text takes at most this many lines before its font shrinks.
inline constexpr int STATUS_MAX_LINES = 2;
// The smallest the status line's and the version labels' font gets.
inline constexpr int MIN_LABEL_FONT_SIZE = 12;

// Moves `widget` to its slot's place on `platform` and gives it the slot's
// size, if the slot has one; otherwise the widget keeps its own size.
void place(QWidget* widget, Slot slot, Platform platform);

}  // namespace launcher::gui
