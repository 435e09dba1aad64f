#pragma once

#include "build_settings.h"
#include "launcher/globals/Expected.h"
#include "launcher/globals/Platform.h"
#include "launcher/globals/TestEnvironment.h"

#include <optional>
#include <string>

namespace launcher::testenv {

inline constexpr const char* FILE_NAME = "test-environment.json";
inline constexpr const char* SETTINGS_FILE_NAME = "test-environment-settings.ini";
inline constexpr const char* LIVE_DOMAIN = build::LIVE_DOMAIN;
inline constexpr const char* DOMAIN_RE = "^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+test$";
inline constexpr const char* KEY_RE = "^[0-9a-f]{64}$";
inline constexpr const char* DIST_DOWNLOAD_RE = "^download-[a-z0-9-]{1,32}$";

// The folder in which test-environment.json is looked for: the data folder
// on macOS, elsewhere the folder of the running program (argv0 made
// absolute, links resolved where they exist).
std::string config_folder(bool is_mac, const std::string& mac_data_dir, const std::string& argv0);

// Why a launcher uses the live servers rather than a test environment.
struct NotUsed {
    bool file_exists = false;  // false: no regular file test-environment.json
    std::string reason;        // why the file is ignored; outside values escaped
};

// Reads and checks test-environment.json in `folder`, logging nothing: the
// environment, or why the launcher there uses the live servers. `platform`
// decides what counts as a bare file name for ca_bundle.
Expected<TestEnvironment, NotUsed> try_load(const std::string& folder,
                                            Platform platform = CURRENT_PLATFORM);

// try_load for the launcher itself: nothing when there is no such file
// (production, nothing logged) or when it is invalid (one log line).
std::optional<TestEnvironment> load(const std::string& folder,
                                    Platform platform = CURRENT_PLATFORM);

}  // namespace launcher::testenv
