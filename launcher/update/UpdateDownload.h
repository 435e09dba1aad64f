#pragma once

// Putting a launcher update's installer on disk: its local name, an earlier
// download that still matches, and the verified streaming download.

#include "launcher/net/HttpSession.h"
#include "launcher/update/UpdateError.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "launcher/update/manifest/UpdateManifest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace launcher::updater {

// Download progress in whole percent, 0 to 100.
using DownloadProgress = std::function<void(int percent)>;
// True to cancel the download.
using DownloadInterrupted = std::function<bool()>;

// data_dir()/launcher-updates/<name>: the last path segment of the entry's
// "url" without its query (on Windows "\" separates too). A name that is
// empty, "." or "..", or holds anything but letters, digits, ".", "_" and
// "-", becomes "update".
std::string update_file_path(const UpdateManifest::Json& entry,
                             const UpdaterEnvironment& env = updaterEnvironment());

// The installer path when a file there has the entry's size and SHA-256
// (the size is compared before anything is read); else, also on any
// file-system error, no value.
std::optional<std::string> existing_download(const UpdateManifest::Json& entry,
                                             const UpdaterEnvironment& env = updaterEnvironment());

// Whether the file at `path` has exactly this size and SHA-256 (lower-case
// hexadecimal); the size is compared before anything is read. False on any
// file-system error.
bool installer_matches(const std::string& path, std::int64_t size, const std::string& sha256);

// Downloads the entry's installer through `session` into "<path>.part", in
// chunks of 256 KiB, counting, hashing and writing each as it arrives, and
// gives it the installer path only when its size and SHA-256 match the
// entry. Progress is reported after every chunk; `interrupted` is asked at
// every chunk and while the server is silent. Returns the installer path.
UpdateResult<std::string> download_update(net::HttpSession& session,
                                          const UpdateManifest::Json& entry,
                                          const DownloadProgress& progress = {},
                                          const DownloadInterrupted& interrupted = {},
                                          const UpdaterEnvironment& env = updaterEnvironment());

}  // namespace launcher::updater
