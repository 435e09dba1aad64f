/*
 * Turns published manifest bytes into a checked JSON object and back, and decides what a running
 * launcher does with one. On the launcher's path, verify decodes the base64 signature and tries
 * each trusted key on the exact bytes. Only then does parse screen the raw bytes and hand them to
 * nlohmann's reader, and validate apply its rules in order, reporting the first that fails. On the
 * deploy path, serialize validates before writing, so sign only ever receives bytes that validate
 * accepted. decide rechecks every member it reads, and usable_keys filters keys with the same
 * curve checks that ed25519::verify applies.
 */
#include "launcher/update/manifest/UpdateManifest.h"

#include "launcher/text/Ascii.h"
#include "launcher/text/Escape.h"
#include "launcher/update/manifest/ManifestText.h"
#include "launcher/update/manifest/ed25519.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

namespace launcher::UpdateManifest {
namespace {

using manifest_text::literal;

// Views the text's chars as bytes without copying, so the span is only valid while the text's
// storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns nullptr for an absent member. Callers pass it straight on: literal prints it as None,
// and version_of and the is_ checks treat it as failing.
const Json* member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> kind_of(std::string_view platform) {
    for (const PlatformKind& entry : PLATFORM_KINDS) {
        if (entry.platform == platform)
            return entry.kind;
    }
    return std::nullopt;
}

// An absent member and a non-text member both give no value, through the Json overload of
// parse_version.
std::optional<Version> version_of(const Json* value) {
    return value ? parse_version(*value) : std::nullopt;
}

// Booleans are never numbers here, although JSON libraries may compare them so.
bool is_schema(const Json* value) {
    if (!value)
        return false;
    // nlohmann reports unsigned numbers as integers too, so this branch reads each value with the
    // getter for how it is stored. That way no negative value is converted to unsigned. Example:
    // 1, 1u and 1.0 pass; "1" and true fail.
    if (value->is_number_integer() || value->is_number_unsigned())
        return value->is_number_unsigned() ? value->get<std::uint64_t>() == SCHEMA
                                           : value->get<std::int64_t>() == SCHEMA;
    return value->is_number_float() && value->get<double>() == SCHEMA;
}

// An integer (not true or false, no fraction or exponent) within [low, high].
bool is_integer_in(const Json* value, std::int64_t low, std::uint64_t high) {
    // is_number_integer is false for floats, so a rollout of 50.0 fails even though its value is
    // whole.
    if (!value || !value->is_number_integer())
        return false;
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        // With low <= 0 every unsigned value meets the bound, and casting a negative low would
        // wrap. Example: size 0 against low 1 fails.
        return (low <= 0 || n >= static_cast<std::uint64_t>(low)) && n <= high;
    }
    const auto n = value->get<std::int64_t>();
    // A negative n is below any high, and casting it would wrap, so n < 0 skips the upper check.
    return n >= low && (n < 0 || static_cast<std::uint64_t>(n) <= high);
}

bool is_text_starting(const Json* value, std::string_view prefix) {
    return value && value->is_string() && value->get_ref<const std::string&>().starts_with(prefix);
}

bool is_sha256_text(const Json* value) {
    if (!value || !value->is_string())
        return false;
    const std::string& text = value->get_ref<const std::string&>();
    // Accepts lowercase hex only, 64 characters for the 32 bytes of a SHA-256 digest; an uppercase
    // digest is refused.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Whether brackets and braces outside strings nest deeper than allowed.
bool nests_too_deep(std::string_view data) {
    // Scans the raw text before the reader sees it and counts only brackets outside strings.
    // Escapes are tracked so that \" does not end a string. A closer at depth 0 is ignored; the
    // reader later reports it. Example: 65 '[' in a row returns true at the 65th.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : data) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The reader's description without the library's "[json.exception...] "
// tag; it quotes the input, so it is cut to a bounded length.
std::string reader_fault(const char* what) {
    const std::string_view description(what);
    // Finds the "] " that ends the tag and keeps what follows it. A tag without "] " leaves the
    // whole description.
    const std::size_t tag =
        description.starts_with("[json.exception.") ? description.find("] ") : description.npos;
    return text::shortened(tag == description.npos ? description : description.substr(tag + 2),
                           text::MAX_QUOTED_BYTES);
}

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view WHITE = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(WHITE);
    // White-only or empty text gives an empty view. base64_decode reads that as no bytes, and the
    // length check in verify then refuses it.
    if (first == text.npos)
        return {};
    // Example: " abc\n" has first 1 and last 3, giving "abc".
    return text.substr(first, text.find_last_not_of(WHITE) - first + 1);
}

std::optional<ManifestError> check_entry(const std::string& platform, const Json& entry) {
    const auto fail = [&](const std::string& message) {
        return std::optional<ManifestError>(ManifestError(message));
    };
    // The platform is checked first, so an unknown name is reported before any fault in its entry.
    // The kind must then equal the kind paired with the platform in PLATFORM_KINDS.
    const std::optional<std::string_view> kind = kind_of(platform);
    if (!kind) {
        // The name comes from the manifest, so it is wrapped in Json for literal to quote, escape
        // and cut it.
        const Json name(platform);
        return fail("unknown platform " + literal(&name));
    }
    if (!entry.is_object())
        return fail(platform + " entry is not an object");
    const Json* version_value = member(entry, "version");
    const std::optional<Version> version = version_of(version_value);
    if (!version)
        return fail(platform + ": bad version " + literal(version_value));
    const Json* min_value = member(entry, "min_version");
    const std::optional<Version> min_version = version_of(min_value);
    if (!min_version)
        return fail(platform + ": bad min_version " + literal(min_value));
    // Versions compare as number lists: min_version 1.10 against version 1.9 compares [1,10] >
    // [1,9] and fails.
    if (*min_version > *version)
        return fail(platform + ": min_version is newer than version");
    const Json* kind_value = member(entry, "kind");
    if (!kind_value || !kind_value->is_string() ||
        kind_value->get_ref<const std::string&>() != *kind)
        return fail(platform + " kind must be " + std::string(*kind));
    if (!is_text_starting(member(entry, "url"), "https://"))
        return fail(platform + " url must be https");
    if (!is_sha256_text(member(entry, "sha256")))
        return fail(platform + " sha256 must be 64 lowercase hex characters");
    // The bounds refuse zero, negative numbers, fractions and booleans.
    if (!is_integer_in(member(entry, "size"), 1, UINT64_MAX))
        return fail(platform + " size must be positive");
    return std::nullopt;
}

// An empty result means the key is usable, which usable_keys tests for.
std::string key_refusal(std::string_view key) {
    switch (ed25519::check_public_key(bytes_of(key))) {
        case ed25519::KeyCheck::WrongSize:
            return "it is " + std::to_string(key.size()) + " bytes, not 32";
        case ed25519::KeyCheck::NotAPoint:
            return "it is not a point of the curve";
        case ed25519::KeyCheck::SmallOrder:
            return "it has small order";
        case ed25519::KeyCheck::Usable:
            break;
    }
    return {};
}

}  // namespace

// Example: "1.07.3" gives [1,7,3], so "1.07" equals "1.7". "", "1.", ".1" and "1..2" each hold an
// empty group and give no value.
std::optional<Version> parse_version(std::string_view version) {
    Version numbers;
    std::size_t start = 0;
    while (true) {
        // std::min turns npos into the text's size, so the last group runs to the end.
        const std::size_t dot = std::min(version.find('.', start), version.size());
        const std::string_view group = version.substr(start, dot - start);
        if (group.empty() ||
            !std::all_of(group.begin(), group.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t n = 0;
        // from_chars reports out of range for a group like 18446744073709551616, one past 2^64 -
        // 1.
        const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), n);
        if (error != std::errc() || end != group.data() + group.size())
            return std::nullopt;  // beyond 64 bits
        numbers.push_back(n);
        if (dot == version.size())
            return numbers;
        start = dot + 1;
    }
}

std::optional<Version> parse_version(const std::string& version) {
    return parse_version(std::string_view(version));
}

std::optional<Version> parse_version(const char* version) {
    // A null pointer gives no value instead of being made into a string_view.
    return version ? parse_version(std::string_view(version)) : std::nullopt;
}

std::optional<Version> parse_version(const Json& version) {
    if (!version.is_string())
        return std::nullopt;
    return parse_version(std::string_view(version.get_ref<const std::string&>()));
}

// Rules run in a fixed order: type, schema, channel, rollout, notes, platforms, then each platform
// entry in document order. Notes may be absent, but rollout and platforms must be present. Members
// that no rule names are not checked.
std::optional<ManifestError> validate(const Json& manifest) {
    const auto fail = [](const std::string& message) {
        return std::optional<ManifestError>(ManifestError(message));
    };
    if (!manifest.is_object())
        return fail("manifest is not an object");
    const Json* schema = member(manifest, "schema");
    if (!is_schema(schema))
        return fail("unsupported schema " + literal(schema));
    const Json* channel = member(manifest, "channel");
    if (!channel || !channel->is_string() ||
        std::find(CHANNELS.begin(), CHANNELS.end(), channel->get_ref<const std::string&>()) ==
            CHANNELS.end())
        return fail("unknown channel " + literal(channel));
    if (!is_integer_in(member(manifest, "rollout"), 0, 100))
        return fail("rollout must be 0-100");
    const Json* notes = member(manifest, "notes");
    if (notes && !notes->is_string())
        return fail("notes must be text");
    const Json* platforms = member(manifest, "platforms");
    if (!platforms || !platforms->is_object() || platforms->empty())
        return fail("no platforms");
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
        if (auto error = check_entry(it.key(), it.value()))
            return error;
    }
    return std::nullopt;
}

// The byte checks run before the reader: UTF-8, then byte-order mark, then NUL, then depth.
// Example: "{}\0x" fails with "NUL byte at position 2".
Expected<Json, ManifestError> parse(std::string_view data) {
    const auto fail = [](const std::string& fault) {
        return Expected<Json, ManifestError>::failure(
            ManifestError("manifest is not JSON: " + fault));
    };
    if (auto fault = manifest_text::utf8_fault(data))
        return fail(*fault);
    // The reader would skip a byte-order mark; the format has none.
    if (data.starts_with("\xEF\xBB\xBF"))
        return fail("unexpected byte-order mark at the start");
    // The reader takes a NUL for the end of its input and would ignore
    // whatever follows; the manifest is one JSON value and nothing else.
    if (const std::size_t nul = data.find('\0'); nul != data.npos)
        return fail("NUL byte at position " + std::to_string(nul));
    if (nests_too_deep(data))
        return fail("nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    try {
        // Reader exceptions become ManifestErrors, so no exception leaves parse.
        return Json::parse(data.begin(), data.end());
    } catch (const Json::exception& error) {
        return fail(reader_fault(error.what()));
    }
}

Expected<Json, ManifestError> verify(std::string_view data, std::string_view signature_text,
                                     const std::vector<std::string>& public_keys) {
    const auto fail = [](const char* message) {
        return Expected<Json, ManifestError>::failure(ManifestError(message));
    };
    // Trimming accepts the line feed that sign appends.
    const auto signature = manifest_text::base64_decode(trim_white_space(signature_text));
    if (!signature)
        return fail("signature is not base64");
    // A signature of 88 base64 characters decodes to the 64 bytes needed; any other length fails
    // before any key is tried.
    if (signature->size() != ed25519::SIGNATURE_BYTES)
        return fail("signature has the wrong length");
    if (public_keys.empty())
        return fail("no trusted update keys");
    // any_of stops at the first key that verifies. Bytes that no key signed are never parsed.
    const bool matched =
        std::any_of(public_keys.begin(), public_keys.end(), [&](const std::string& key) {
            return ed25519::verify(bytes_of(key), bytes_of(data), *signature);
        });
    if (!matched)
        return fail("signature does not match any trusted key");

    Expected<Json, ManifestError> manifest = parse(data);
    if (!manifest)
        return manifest;
    if (auto error = validate(manifest.value()))
        return Expected<Json, ManifestError>::failure(*error);
    return manifest;
}

Expected<std::string, ManifestError> serialize(const Json& manifest) {
    if (auto error = validate(manifest))
        return Expected<std::string, ManifestError>::failure(*error);
    // write_json can still fail after validate, for example on a NaN or a non-UTF-8 text in a
    // member that no rule checks.
    Expected<std::string> text = manifest_text::write_json(manifest);
    if (!text) {
        return Expected<std::string, ManifestError>::failure(
            ManifestError("manifest cannot be written as JSON: " + text.error()));
    }
    return text.value();
}

Expected<std::string> sign(std::string_view data, std::span<const std::uint8_t> secret) {
    const Expected<ed25519::Signature> signature = ed25519::sign(secret, bytes_of(data));
    if (!signature)
        return Expected<std::string>::failure(signature.error());
    // The line feed follows the signature and is not part of what was signed.
    return manifest_text::base64_encode(signature.value()) + "\n";
}

int rollout_bucket(std::string_view install_id, std::string_view version) {
    // Example: install "abc" and version "1.5" hash the text "abc:1.5". Because the version is
    // part of the text, each new version spreads installs over buckets anew, while one install
    // keeps the same bucket for one version.
    const std::string text = std::string(install_id) + ":" + std::string(version);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size < 4)
        return 99;  // the last bucket: offered only by a rollout of 100
    // The first four digest bytes are read big-endian. Example: 00 00 01 2c is 300, and 300 % 100
    // gives bucket 0.
    const std::uint32_t head = (static_cast<std::uint32_t>(digest[0]) << 24) |
                               (static_cast<std::uint32_t>(digest[1]) << 16) |
                               (static_cast<std::uint32_t>(digest[2]) << 8) | digest[3];
    return static_cast<int>(head % 100);
}

// The order decides the action. No offer is made unless the entry's version is newer. A current
// version below min_version is required regardless of skip list and rollout. After that, skipped
// versions and the rollout bucket can only turn an offer into none.
Decision decide(const Json& manifest, std::string_view current_version,
                std::optional<std::string_view> platform, std::string_view install_id,
                const std::vector<std::string>& skip_versions) {
    const Decision none{ACTION_NONE, std::nullopt};
    // The manifest has passed validate; the checks below only keep an
    // unvalidated one from doing harm.
    const Json* platforms = manifest.is_object() ? member(manifest, "platforms") : nullptr;
    if (!platform || !platforms || !platforms->is_object())
        return none;
    const auto found = platforms->find(std::string(*platform));
    // A current version that is not pure dot-separated digits, such as "1.2-dev", receives no
    // offer.
    const std::optional<Version> current = parse_version(current_version);
    if (!current || found == platforms->end() || !found->is_object())
        return none;
    const Json& entry = *found;
    const std::optional<Version> version = version_of(member(entry, "version"));
    const std::optional<Version> min_version = version_of(member(entry, "min_version"));
    if (!version || !min_version || *version <= *current)
        return none;
    if (*current < *min_version)
        return {ACTION_REQUIRED, entry};
    // version_of succeeded above, so this member exists and is a text.
    const std::string& version_text = member(entry, "version")->get_ref<const std::string&>();
    // Matching is by exact text, so skipping "1.5" does not skip "1.5.0".
    if (std::find(skip_versions.begin(), skip_versions.end(), version_text) != skip_versions.end())
        return none;
    const Json* rollout = member(manifest, "rollout");
    if (!is_integer_in(rollout, 0, 100))
        return none;
    // Example: with rollout 30, bucket 29 is offered and bucket 30 is not. Rollout 0 offers no
    // install, and rollout 100 offers every bucket 0..99.
    if (rollout_bucket(install_id, version_text) >= rollout->get<int>())
        return none;
    return {ACTION_OPTIONAL, entry};
}

std::vector<std::string> usable_keys(const std::vector<std::string>& keys,
                                     const std::function<void(std::string_view)>& log) {
    std::vector<std::string> usable;
    for (const std::string& key : keys) {
        const std::string refusal = key_refusal(key);
        if (refusal.empty()) {
            usable.push_back(key);
            continue;
        }
        if (log) {
            // At most the first 64 bytes are shown as hex, with "..." when the key is longer.
            const std::string_view shown = std::string_view(key).substr(0, 64);
            log(":LauncherUpdater: Refusing trusted update key " + text::hexLower(bytes_of(shown)) +
                (shown.size() < key.size() ? "..." : "") + ": " + refusal);
        }
    }
    return usable;
}

}  // namespace launcher::UpdateManifest
