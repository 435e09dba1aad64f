#pragma once

// The signed launcher manifest: its format, validation, signature check,
// the exact bytes that are published and signed, and the update decision.
// No Qt, no network, no settings: the deploy-side tool builds, writes and
// signs manifests with the same functions that the launcher verifies with.
//
// Published per channel: launcher/<channel>.json (the bytes of serialize)
// and launcher/<channel>.json.sig (the bytes of sign).

#include "launcher/globals/Expected.h"
#include "launcher/update/manifest/ManifestError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::UpdateManifest {

// Member order of the document is kept, which validation relies on.
using Json = nlohmann::ordered_json;

// A version text as its list of numbers; std::vector's ordering is the
// version order ('1.7' < '1.7.0' < '1.10').
using Version = std::vector<std::uint64_t>;

inline constexpr int SCHEMA = 1;
inline constexpr std::array<std::string_view, 2> CHANNELS{"stable", "beta"};

struct PlatformKind {
    std::string_view platform;
    std::string_view kind;
};
inline constexpr std::array<PlatformKind, 2> PLATFORM_KINDS{{{"win64", "nsis"}, {"mac", "dmg"}}};

inline constexpr std::string_view ACTION_NONE = "none";
inline constexpr std::string_view ACTION_OPTIONAL = "optional";
inline constexpr std::string_view ACTION_REQUIRED = "required";

// Manifest texts are read with a bound on nesting, far above what a manifest
// needs, so that no input can exhaust the stack.
inline constexpr int MAX_JSON_DEPTH = 64;

// The numbers of a version text (digits groups joined by single dots, and
// nothing else); no value for any other text, for a value that is not a
// text, and for a group beyond 64 bits. Never fails.
std::optional<Version> parse_version(std::string_view version);
std::optional<Version> parse_version(const std::string& version);
std::optional<Version> parse_version(const char* version);
std::optional<Version> parse_version(const Json& version);

// No value when `manifest` is a well-formed manifest; else the error of the
// first rule that fails.
std::optional<ManifestError> validate(const Json& manifest);

// Reads manifest bytes as strict UTF-8 JSON (white space around it allowed,
// no byte-order mark, the last of repeated member names counts). Does not
// validate. Errors: "manifest is not JSON: ...".
Expected<Json, ManifestError> parse(std::string_view data);

// Checks the signature of the exact bytes `data` against the trusted keys
// (raw byte strings, tried in order), then reads and validates them. The
// signature text may hold any bytes (those outside ASCII simply are not
// base64). Returns the manifest object with all its members.
Expected<Json, ManifestError> verify(std::string_view data, std::string_view signature_text,
                                     const std::vector<std::string>& public_keys);

// The bytes to publish and sign: validated, then written as indented JSON
// with sorted member names and one final line feed.
Expected<std::string, ManifestError> serialize(const Json& manifest);

// The signature file's bytes for `data`: 88 characters of base64 and a line
// feed. Fails with the Ed25519 error for a secret that is not 32 bytes.
Expected<std::string> sign(std::string_view data, std::span<const std::uint8_t> secret);

// 0..99: where one install stands in the staged rollout of one version.
int rollout_bucket(std::string_view install_id, std::string_view version);

// What a verified manifest means for one running launcher. `entry` is the
// platform's entry for the optional and required actions, else no value.
struct Decision {
    std::string_view action;
    std::optional<Json> entry;
};

Decision decide(const Json& manifest, std::string_view current_version,
                std::optional<std::string_view> platform, std::string_view install_id,
                const std::vector<std::string>& skip_versions);

// The keys of `keys` that can be trusted, in order. A key that is not 32
// bytes, does not encode a curve point or has small order would match no
// honest signature and, under small order, forged ones; each is left out
// with one line to `log`.
std::vector<std::string> usable_keys(const std::vector<std::string>& keys,
                                     const std::function<void(std::string_view)>& log);

}  // namespace launcher::UpdateManifest
