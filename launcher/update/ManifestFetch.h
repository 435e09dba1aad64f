#pragma once

// Fetching the signed launcher manifest of an update channel: where from,
// which URLs are acceptable, over which connection, with which keys. The
// format and the signature check are UpdateManifest's.

#include "launcher/update/UpdateError.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "launcher/update/manifest/UpdateManifest.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::updater {

// The manifest's and the signature file's bytes, as received.
struct ManifestFiles {
    std::string manifest;
    std::string signature;
};

// The raw public keys trusted for a manifest fetched from `url` (empty: the
// live manifest location): the built-in keys; in development mode the key
// in MORVA_UPDATE_TEST_PUBLIC_KEY, only for a manifest from the
// MORVA_LAUNCHER_MANIFEST_URL override; the test environment's key for a URL
// on its domain. A development key that is not hexadecimal is logged and left
// out; every key passes UpdateManifest::usable_keys.
std::vector<std::string> trusted_keys(std::string_view url = {},
                                      const UpdaterEnvironment& env = updaterEnvironment());

// The manifest URL of a channel: the template (the development override
// when set) with every "{channel}" filled in and "{{", "}}" read as braces.
UpdateResult<std::string> manifest_url(std::string_view channel,
                                       const UpdaterEnvironment& env = updaterEnvironment());

// Nothing for an https:// URL (and http:// in development mode); else the
// refusal, before anything is fetched.
std::optional<UpdateError> check_url(std::string_view url,
                                     const UpdaterEnvironment& env = updaterEnvironment());

// The manifest requests' query: "t=" and the minutes since the Unix epoch.
std::string manifest_query();

// The first attempt: both files over one connection, no proxy, no redirect.
UpdateResult<ManifestFiles> fetch_manifest_files(
    const std::string& url, const UpdaterEnvironment& env = updaterEnvironment());

// The second attempt: a fresh session that honours the proxy settings.
UpdateResult<ManifestFiles> fetch_manifest_files_proxied(
    const std::string& url, const UpdaterEnvironment& env = updaterEnvironment());

// The channel's manifest, fetched (the second attempt after any failure of
// the first), signed by a trusted key, valid and made for this channel.
UpdateResult<UpdateManifest::Json> fetch_manifest(
    std::string_view channel, const UpdaterEnvironment& env = updaterEnvironment());

}  // namespace launcher::updater
