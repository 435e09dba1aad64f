#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace launcher {

// The keys of the launcher's settings store; no other key is used.
namespace settings_keys {
inline constexpr const char* UPDATE_CHANNEL = "update/channel";
inline constexpr const char* UPDATE_INSTALL_ID = "update/installId";
inline constexpr const char* UPDATE_SKIP_VERSIONS = "update/skipVersions";
inline constexpr const char* UPDATE_DOWNLOADED = "update/downloaded";
inline constexpr const char* TOUCH_ID_ENABLED = "touchIDEnabled";
inline constexpr const char* LOGIN_ACCOUNTS = "logins/accounts";
}  // namespace settings_keys

inline constexpr const char* SETTINGS_ORGANIZATION = "Velmora";
inline constexpr const char* SETTINGS_APPLICATION = "Launcher";
inline constexpr const char* DEFAULT_UPDATE_CHANNEL = "stable";

// A new object on the launcher's settings store: the test environment's INI
// file when one is loaded, else the player's live store. `live` reaches the
// live store from a test environment too.
std::unique_ptr<QSettings> launcherSettings(bool live = false);

// The file that launcherSettings(live) reads, known before anything opens
// it; empty where the store is no file of ours (the Windows registry, the
// macOS preferences).
QString launcherSettingsFile(bool live = false);

// The launcher update channel from `settings` (a new launcherSettings() when
// none is given): "stable" unless the stored value is exactly one of
// UPDATE_CHANNELS. An unknown value is read as "stable", never rewritten.
QString launcherUpdateChannel(QSettings* settings = nullptr);

}  // namespace launcher
