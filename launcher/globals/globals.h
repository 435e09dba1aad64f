#pragma once

// What every part of the launcher shares: platform and build flags, looks,
// the version, the service URLs, login status codes and update settings.
// Fixed values are compile-time constants; the values that depend on the
// command line, the environment and test-environment.json are computed once
// per process and read through globals().

#include "build_settings.h"
#include "launcher/globals/GameNames.h"
#include "launcher/globals/Platform.h"
#include "launcher/globals/TestEnvironment.h"
#include "launcher/net/HttpSession.h"
#include "launcher/net/HttpTypes.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Platform and build flags.
inline constexpr bool IS_WINDOWS = CURRENT_PLATFORM == Platform::Windows;
inline constexpr bool IS_MAC = CURRENT_PLATFORM == Platform::Mac;
inline constexpr bool IS_FROZEN = build::FROZEN;

// Window, fonts and colours.
#define VELMORA_DISPLAY_COLOR "#d9b67b"
#define VELMORA_SERIF_FONT "Times New Roman"
inline constexpr const char* WINDOW_TITLE = "Velmora";
inline constexpr const char* SERIF_FONT = VELMORA_SERIF_FONT;
inline constexpr const char* DISPLAY_FONT = "Caslon Antique";
inline constexpr std::array<const char*, 2> DISPLAY_FONT_FILES{"assets/CaslonAntique.ttf",
                                                               "assets/CaslonAntique-Bold.ttf"};
inline constexpr const char* DISPLAY_COLOR = VELMORA_DISPLAY_COLOR;

// Style sheets.
inline constexpr const char* CSS_VERSION_LABEL = "QLabel { color:" VELMORA_DISPLAY_COLOR "; }";
inline constexpr const char* LINE_EDIT_CSS =
    "QLineEdit { font-family: " VELMORA_SERIF_FONT
    "; font-size: 18px; border: none; background-color: transparent; color: #E2DCCD; } ";
inline constexpr const char* CSS_CHECKBOX = "QCheckBox::indicator { width: 20px; height: 60px; }";
// The later margin-right overrides the right side of margin; it leaves room
// for "100%" beside the bar, where the text is drawn.
inline constexpr const char* CSS_DOWNLOAD_PROGRESS_BAR =
    "QProgressBar {"
    " border-radius: 5px;"
    " margin: 10px;"
    " height: 5px;"
    " border: 0px solid transparent;"
    " background-color: #000;"
    " color: " VELMORA_DISPLAY_COLOR
    ";"
    " text-align: right;"
    " margin-right: 44px;"
    " }"
    " QProgressBar::chunk {"
    " border-radius: 5px;"
    " background-color: orange;"
    " }";

#undef VELMORA_DISPLAY_COLOR
#undef VELMORA_SERIF_FONT

// Web views.
inline constexpr std::array<int, 3> WEB_RETRY_DELAYS_MS{3000, 10000, 30000};
inline constexpr int WEB_LOAD_TIMEOUT_MS = 20000;

// Version and identity.
inline constexpr const char* LAUNCHER_VERSION = build::LAUNCHER_VERSION;
inline const std::string HTTP_USER_AGENT = std::string("MORVA-Launcher/") + LAUNCHER_VERSION;
inline constexpr const char* DIST_NAME_PATTERN = "^[a-z0-9-]{1,32}$";

// Login status codes, as the login server sends them.
inline constexpr int STATUS_UNKNOWN_ERROR = 0;
inline constexpr int STATUS_LOGIN_FAILED = 1;
inline constexpr int STATUS_SERVER_ERROR = 2;
inline constexpr int STATUS_LOGIN_2FA = 3;
inline constexpr int STATUS_ACCOUNT_DISABLED = 4;
inline constexpr int STATUS_SERVER_CLOSED = 5;
inline constexpr int STATUS_IP_BLACKLISTED = 6;
inline constexpr int STATUS_LOGIN_SUCCESS = 7;
inline constexpr int STATUS_EMAIL_NOT_VERIFIED = 8;
inline constexpr int STATUS_IPV6_DISALLOWED = 9;
inline constexpr int STATUS_RATE_LIMITED = 10;
inline constexpr int STATUS_WARDEX = 11;
inline constexpr int STATUS_DIST = 12;
inline constexpr int STATUS_ACCOUNT_PENDING_APPROVAL = 13;

// The unusual-location check.
inline constexpr const char* GUI_WARDEX_TITLE = "Wardex";
inline constexpr const char* GUI_WARDEX_MESSAGE =
    "This error appears when ye login from a location different than usual.\n\n"
    "Wardex is a security feature to prevent logins from untrusted locations.\n\n"
    "Check yer email to verify this location.";

// Launcher self-update.
inline constexpr std::array<const char*, 2> UPDATE_CHANNELS{"stable", "beta"};
inline constexpr std::array<const char*, 1> UPDATE_PUBLIC_KEYS{build::UPDATE_PUBLIC_KEY};

// The values fixed when the process starts.
struct Globals {
    bool IS_DEV = false;
    std::string LAUNCHER_VERSION_TEXT;

    std::string URL_BACKGROUND;
    std::string URL_LOGIN;
    std::string URL_LAUNCHER_API;
    std::string URL_RELEASE_NOTES;
    std::string URL_ACCOUNT;
    std::string URL_SUPPORT;
    std::string URL_WEBSITE;
    std::string URL_STATUS;
    std::string URL_RELEASE_NOTES_API;
    std::string URL_RELEASE_NOTES_FEED_API;
    std::string URL_PLAYERS_GUIDE;
    std::string URL_LAUNCHER_MANIFEST;  // "{channel}" stands for the update channel
    std::string URL_LAUNCHER_DOWNLOAD_PAGE;

    std::string MAC_APP_SUPPORT_DIR;  // absolute
    std::string MAC_GAME_DIR;

    std::optional<TestEnvironment> TEST_ENVIRONMENT;
};

// What the values are computed from.
struct GlobalsInputs {
    std::vector<std::string> args;  // the process's argument list, program path first
    Platform platform = CURRENT_PLATFORM;
    bool frozen = IS_FROZEN;
    // Environment lookup; nothing for an unset variable.
    std::function<std::optional<std::string>(const char* name)> env;
};

// Computes every start-time value in a fixed order; loads the test
// environment from the folder that testenv::config_folder chooses.
Globals computeGlobals(const GlobalsInputs& inputs);

// The inputs of this process: its arguments and its environment.
GlobalsInputs processInputs();

// The process's values, computed from processInputs() at the first call.
const Globals& globals();

// Test seam: replaces the process's values. Call before any other thread
// reads them.
void setGlobalsForTesting(Globals values);

// The trust of an HTTPS request to `url`: normal, or the test CA alone for
// the test domain. Verification is never turned off.
net::TlsTrust tls_verify(std::string_view url);

// Options of a session of the launcher's own HTTP client: our user agent,
// and http redirects only in development mode.
net::SessionOptions serviceSessionOptions();

// The game-file download host of a distribution ("" is the live game).
std::string download_host(std::string_view distribution = {});

// The resource path of a built-in asset, by its extension.
QString get_path(const QString& filename);

}  // namespace launcher
