/*
 * Exercises the update manifest module end to end: version parsing, validation and its exact
 * messages, canonical serialization, Ed25519 signing, verification, key filtering, rollout buckets
 * and the update decision. Most tests start from sample(), change one thing and compare the
 * resulting message against a table, where "(valid)" marks success. Data follows the release path:
 * serialize validates and writes canonical bytes, sign signs those bytes, and verify checks the
 * signature before it parses and validates. decide then takes a valid manifest with the running
 * version, platform, install id and skip list, and picks an action and a platform entry.
 */
#include "launcher/globals/globals.h"
#include "launcher/update/manifest/UpdateManifest.h"
#include "launcher/update/manifest/ed25519.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace launcher;
namespace um = launcher::UpdateManifest;
using Json = um::Json;

namespace {

// Fixed private seed, so every signature in these tests is deterministic and the same on every
// run.
const std::array<std::uint8_t, 32> SEED{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Aggregate initialisation sets only the first byte to 99 and zeroes the other 31, giving a second
// key distinct from SEED.
const std::array<std::uint8_t, 32> OTHER_SEED{99};

// Derives the raw 32-byte public key for a seed, held as bytes in a std::string, the form verify
// and usable_keys take as trusted keys.
std::string keyOf(const std::array<std::uint8_t, 32>& seed) {
    const auto key = ed25519::public_key(seed).value();
    return std::string(key.begin(), key.end());
}

// Returns the full signature file text for data, which another test shows to be base64 plus a
// newline, signed with SEED unless another seed is given.
std::string signText(std::string_view data, const std::array<std::uint8_t, 32>& seed = SEED) {
    return um::sign(data, seed).value();
}

// Sixty-four lowercase hex digits, the exact form the sha256 rule accepts.
const char* const SHA_A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// A well-formed manifest with "win64" before "mac" in the document.
Json sample() {
    // Besides the platforms, the sample carries an escaped control-character mix, a number equal
    // to the uint64 maximum, floats written in several notations, empty containers and non-ASCII
    // notes, so serialization is tested on each kind of value.
    return Json::parse(R"({
      "schema": 1, "channel": "stable", "issued": "2026-10-12T08:30:00Z", "rollout": 25,
      "notes": "Ye can now\nsee the sea — ünd more",
      "platforms": {
        "win64": {"version": "1.7.22", "min_version": "1.7.0", "kind": "nsis",
                  "url": "https://download.velmora.example/launcher/VelmoraSetup-1.7.22.exe",
                  "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                  "size": 48213504},
        "mac": {"version": "1.7.22", "min_version": "1.7.0", "kind": "dmg",
                "url": "https://download.velmora.example/launcher/Velmora-1.7.22.dmg",
                "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                "size": 2048}
      },
      "x-extra": {"ctl": "\u0001\u001f\b\f\t\r\"\\/\u007f", "big": 18446744073709551615,
                  "list": [1, -2, 2.5, 1e16, 0.0001, 1e-05, 1.0, true, false, null, [], {}]}
    })");
}

const char* const SAMPLE_BYTES = R"({
  "channel": "stable",
  "issued": "2026-10-12T08:30:00Z",
  "notes": "Ye can now\nsee the sea — ünd more",
  "platforms": {
    "mac": {
      "kind": "dmg",
      "min_version": "1.7.0",
      "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "size": 2048,
      "url": "https://download.velmora.example/launcher/Velmora-1.7.22.dmg",
      "version": "1.7.22"
    },
    "win64": {
      "kind": "nsis",
      "min_version": "1.7.0",
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "size": 48213504,
      "url": "https://download.velmora.example/launcher/VelmoraSetup-1.7.22.exe",
      "version": "1.7.22"
    }
  },
  "rollout": 25,
  "schema": 1,
  "x-extra": {
    "big": 18446744073709551615,
    "ctl": "\u0001\u001f\b\f\t\r\"\\/)"
                                 "\x7f"
                                 R"(",
    "list": [
      1,
      -2,
      2.5,
      1e+16,
      0.0001,
      1e-05,
      1.0,
      true,
      false,
      null,
      [],
      {}
    ]
  }
}
)";

// Concatenates text `times` times. A count of zero or less yields an empty string.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The base64 digit after `digit` in the alphabet's order (within the same
// group of four high bits, so that only the unused low bits change).
char nextDigit(char digit) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A valid final digit before "==" has its low four index bits clear, so its index is even and
    // OR-ing 1 gives the next digit with exactly one unused bit set, e.g. 'A' (0) becomes 'B' (1)
    // and 'Q' (16) becomes 'R' (17).
    return alphabet[alphabet.find(digit) | 1];
}

// An empty optional means validation passed. It maps to the "(valid)" sentinel so that successes
// and failures can sit in the same message tables.
std::string messageOf(const std::optional<ManifestError>& error) {
    return error ? error->what() : "(valid)";
}

template <class T>
std::string messageOf(const Expected<T, ManifestError>& result) {
    // Same sentinel for Expected results. On failure the error's what() text is what the tables
    // compare.
    return result ? "(valid)" : result.error().what();
}

// ---------------------------------------------------------------------------

TEST(UpdateManifest, ParseVersion) {
    struct Case {
        Json value;
        std::optional<um::Version> expected;
    };
    // Accepted: dot-separated decimal integers, with leading zeros dropped and each part up to the
    // uint64 maximum. Rejected: an empty part, a sign, white space, a trailing newline, any other
    // character, overflow, or any JSON value that is not a string.
    const Case cases[] = {
        {"1", um::Version{1}},
        {"1.7", um::Version{1, 7}},
        {"1.7.21", um::Version{1, 7, 21}},
        {"1.07", um::Version{1, 7}},
        {"01.7", um::Version{1, 7}},
        {"18446744073709551615", um::Version{std::numeric_limits<std::uint64_t>::max()}},
        {"18446744073709551616", std::nullopt},
        {"1.7.x", std::nullopt},
        {"1.7b", std::nullopt},
        {"1..7", std::nullopt},
        {"1.", std::nullopt},
        {".7", std::nullopt},
        {"", std::nullopt},
        {"1.7.0\n", std::nullopt},
        {" 1.7", std::nullopt},
        {"-1.7", std::nullopt},
        {"+1", std::nullopt},
        {"1,7", std::nullopt},
        {17, std::nullopt},
        {1.7, std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {Json::array({"1"}), std::nullopt},
    };
    // The dumped JSON value identifies which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(um::parse_version(c.value), c.expected) << c.value.dump();
    // Parts compare as integers, not text, so 9 < 10 even though "10" sorts first as text.
    EXPECT_LT(*um::parse_version("1.9"), *um::parse_version("1.10"));
    // Trailing zero parts are kept: "1.7" has fewer parts and compares below "1.7.0".
    EXPECT_LT(*um::parse_version("1.7"), *um::parse_version("1.7.0"));
    // Leading zeros vanish in parsing, so both spellings give equal versions.
    EXPECT_EQ(*um::parse_version("1.07"), *um::parse_version("1.7"));
}

TEST(UpdateManifest, ConstantsMatchTheLauncherSettings) {
    // Asserting the sizes first stops the loop from indexing past the end of the shorter list.
    ASSERT_EQ(um::CHANNELS.size(), UPDATE_CHANNELS.size());
    for (std::size_t i = 0; i < um::CHANNELS.size(); ++i)
        EXPECT_EQ(um::CHANNELS[i], UPDATE_CHANNELS[i]);
}

// A named change applied to a fresh copy of sample(), paired with the expected message or
// "(valid)".
struct ValidationCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
};

TEST(UpdateManifest, ValidationRulesAndTheirMessages) {
    // These factories capture the key and value by copy, so the closures they return stay usable
    // inside the case table after each factory call has returned.
    const auto set = [](const char* key, Json value) {
        return [key, value](Json& m) { m[key] = value; };
    };
    const auto drop = [](const char* key) { return [key](Json& m) { m.erase(key); }; };
    const auto win = [](const char* key, Json value) {
        return [key, value](Json& m) { m["platforms"]["win64"][key] = value; };
    };
    const auto winDrop = [](const char* key) {
        return [key](Json& m) { m["platforms"]["win64"].erase(key); };
    };
    const auto mac = [](const char* key, Json value) {
        return [key, value](Json& m) { m["platforms"]["mac"][key] = value; };
    };

    const ValidationCase cases[] = {
        {"valid", [](Json&) {}, "(valid)"},
        {"array", [](Json& m) { m = Json::array({m}); }, "manifest is not an object"},
        {"text", [](Json& m) { m = "manifest"; }, "manifest is not an object"},
        {"schema 2", set("schema", 2), "unsupported schema 2"},
        {"schema 1.0", set("schema", 1.0), "(valid)"},
        {"schema 2.5", set("schema", 2.5), "unsupported schema 2.5"},
        {"schema 1e16", set("schema", 1e16), "unsupported schema 1e+16"},
        {"schema 0.0001", set("schema", 0.0001), "unsupported schema 0.0001"},
        {"schema 1e-05", set("schema", 1e-05), "unsupported schema 1e-05"},
        {"schema true", set("schema", true), "unsupported schema True"},
        {"schema false", set("schema", false), "unsupported schema False"},
        {"schema '1'", set("schema", "1"), "unsupported schema '1'"},
        {"schema null", set("schema", nullptr), "unsupported schema None"},
        {"schema missing", drop("schema"), "unsupported schema None"},
        {"schema list", set("schema", Json::array({1, "a", nullptr})),
         "unsupported schema [1, 'a', None]"},
        {"channel missing", drop("channel"), "unknown channel None"},
        {"channel Stable", set("channel", "Stable"), "unknown channel 'Stable'"},
        {"channel beta", set("channel", "beta"), "(valid)"},
        {"channel number", set("channel", 5), "unknown channel 5"},
        {"channel quote", set("channel", "it's"), "unknown channel \"it's\""},
        {"channel control", set("channel", "a\nb\x01"), "unknown channel 'a\\nb\\x01'"},
        {"rollout 0", set("rollout", 0), "(valid)"},
        {"rollout 100", set("rollout", 100), "(valid)"},
        {"rollout 101", set("rollout", 101), "rollout must be 0-100"},
        {"rollout -1", set("rollout", -1), "rollout must be 0-100"},
        {"rollout 50.0", set("rollout", 50.0), "rollout must be 0-100"},
        {"rollout true", set("rollout", true), "rollout must be 0-100"},
        {"rollout false", set("rollout", false), "rollout must be 0-100"},
        {"rollout '50'", set("rollout", "50"), "rollout must be 0-100"},
        {"rollout missing", drop("rollout"), "rollout must be 0-100"},
        {"notes missing", drop("notes"), "(valid)"},
        {"notes null", set("notes", nullptr), "notes must be text"},
        {"notes number", set("notes", 5), "notes must be text"},
        {"issued missing", drop("issued"), "(valid)"},
        {"issued anything", set("issued", Json::array({1})), "(valid)"},
        {"platforms empty", set("platforms", Json::object()), "no platforms"},
        {"platforms missing", drop("platforms"), "no platforms"},
        {"platforms list", set("platforms", Json::array({1})), "no platforms"},
        {"platform linux", [](Json& m) { m["platforms"]["linux"] = m["platforms"]["win64"]; },
         "unknown platform 'linux'"},
        {"entry not object", set("platforms", Json{{"win64", Json::array()}}),
         "win64 entry is not an object"},
        {"version 1.7.x", win("version", "1.7.x"), "win64: bad version '1.7.x'"},
        {"version 1.7b", win("version", "1.7b"), "win64: bad version '1.7b'"},
        {"version 1..7", win("version", "1..7"), "win64: bad version '1..7'"},
        {"version 1.", win("version", "1."), "win64: bad version '1.'"},
        {"version .7", win("version", ".7"), "win64: bad version '.7'"},
        {"version empty", win("version", ""), "win64: bad version ''"},
        {"version line feed", win("version", "1.7.0\n"), "win64: bad version '1.7.0\\n'"},
        {"version number", win("version", 17), "win64: bad version 17"},
        {"version missing", winDrop("version"), "win64: bad version None"},
        {"version 1.07 equals min_version 1.7",
         [](Json& m) {
             // Versions compare by value, so "1.07" equals min_version "1.7", and an equal minimum
             // is allowed.
             m["platforms"]["win64"]["version"] = "1.07";
             m["platforms"]["win64"]["min_version"] = "1.7";
         },
         "(valid)"},
        {"min_version bad", win("min_version", "x"), "win64: bad min_version 'x'"},
        {"min_version missing", winDrop("min_version"), "win64: bad min_version None"},
        {"min_version equal", win("min_version", "1.7.22"), "(valid)"},
        {"min_version newer",
         [](Json& m) {
             // "1.7" is below "1.7.0", so here the minimum is newer than the version and
             // validation must fail.
             m["platforms"]["win64"]["version"] = "1.7";
             m["platforms"]["win64"]["min_version"] = "1.7.0";
         },
         "win64: min_version is newer than version"},
        {"kind NSIS", win("kind", "NSIS"), "win64 kind must be nsis"},
        {"kind dmg on win64", win("kind", "dmg"), "win64 kind must be nsis"},
        {"kind nsis on mac", mac("kind", "nsis"), "mac kind must be dmg"},
        {"kind missing", winDrop("kind"), "win64 kind must be nsis"},
        {"url http", win("url", "http://x/y.exe"), "win64 url must be https"},
        {"url HTTPS", win("url", "HTTPS://x/y.exe"), "win64 url must be https"},
        {"url number", win("url", 5), "win64 url must be https"},
        {"url https only", win("url", "https://"), "(valid)"},
        {"sha256 upper", win("sha256", std::string(64, 'A')),
         "win64 sha256 must be 64 lowercase hex characters"},
        {"sha256 63", win("sha256", std::string(63, 'a')),
         "win64 sha256 must be 64 lowercase hex characters"},
        {"sha256 65", win("sha256", std::string(65, 'a')),
         "win64 sha256 must be 64 lowercase hex characters"},
        {"sha256 g", win("sha256", std::string(63, 'a') + "g"),
         "win64 sha256 must be 64 lowercase hex characters"},
        {"size 0", win("size", 0), "win64 size must be positive"},
        {"size -5", win("size", -5), "win64 size must be positive"},
        {"size 1.5", win("size", 1.5), "win64 size must be positive"},
        {"size 2.0", win("size", 2.0), "win64 size must be positive"},
        {"size true", win("size", true), "win64 size must be positive"},
        {"size '123'", win("size", "123"), "win64 size must be positive"},
        {"size missing", winDrop("size"), "win64 size must be positive"},
        {"size 1", win("size", 1), "(valid)"},
        {"both bad: the first in the document",
         [](Json& m) {
             // Both platforms are faulty. win64 comes first in the sample's document order, so
             // only its message is reported.
             m["platforms"]["win64"]["size"] = 0;
             m["platforms"]["mac"]["url"] = "http://x";
         },
         "win64 size must be positive"},
    };
    for (const ValidationCase& c : cases) {
        // Each case starts from a fresh sample so changes from earlier cases never accumulate.
        Json manifest = sample();
        c.change(manifest);
        EXPECT_EQ(messageOf(um::validate(manifest)), c.message) << c.name;
    }
}

TEST(UpdateManifest, PlatformsAreCheckedInDocumentOrder) {
    const auto manifest = [](const char* platforms) {
        return Json::parse(
            std::string(R"({"schema": 1, "channel": "beta", "rollout": 5, "platforms": )") +
            platforms + "}");
    };
    // Each platform is checked fully, name and then entry, before the next one, so whichever comes
    // first in the text decides the message. A later unknown "linux" is never reached after a bad
    // win64.
    EXPECT_EQ(messageOf(um::validate(manifest(R"({"mac": 1, "win64": 2})"))),
              "mac entry is not an object");
    EXPECT_EQ(messageOf(um::validate(manifest(R"({"win64": 1, "mac": 2})"))),
              "win64 entry is not an object");
    EXPECT_EQ(messageOf(um::validate(manifest(R"({"win64": 1, "linux": 2})"))),
              "win64 entry is not an object");
    EXPECT_EQ(messageOf(um::validate(manifest(R"({"linux": 1, "win64": 2})"))),
              "unknown platform 'linux'");
}

// ---------------------------------------------------------------------------

TEST(UpdateManifest, SerializeWritesTheCanonicalBytes) {
    // serialize validates first and only then writes. Its result is an Expected holding either the
    // bytes or the message.
    const auto bytes = um::serialize(sample());
    ASSERT_TRUE(bytes) << messageOf(bytes);
    EXPECT_EQ(bytes.value(), SAMPLE_BYTES);
    // Exactly one newline ends the canonical form.
    EXPECT_TRUE(bytes.value().ends_with("}\n"));
    EXPECT_FALSE(bytes.value().ends_with("\n\n"));
    // Reading the bytes back and writing them again changes nothing.
    EXPECT_EQ(um::serialize(um::parse(bytes.value()).value()).value(), bytes.value());
}

TEST(UpdateManifest, SerializeRefusesWhatIsNotAManifest) {
    Json bad = sample();
    // An invalid manifest is refused with the same message that validate gives.
    bad["rollout"] = 101;
    EXPECT_EQ(messageOf(um::serialize(bad)), "rollout must be 0-100");

    Json nan = sample();
    // The NaN sits under x-extra, which validation ignores, so this failure comes from the writing
    // step itself.
    nan["x-extra"]["value"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(messageOf(um::serialize(nan)),
              "manifest cannot be written as JSON: a number is not finite");

    Json broken = sample();
    // A lone 0xff byte is not UTF-8, so the writer refuses it as text.
    broken["notes"] = "\xff";
    EXPECT_EQ(messageOf(um::serialize(broken)),
              "manifest cannot be written as JSON: a text is not UTF-8");
}

TEST(UpdateManifest, SignWritesTheSignatureFile) {
    const std::string data = um::serialize(sample()).value();
    const std::string text = signText(data);
    // A 64-byte signature is 21 full groups of three bytes plus one byte, so it encodes to 22 × 4
    // = 88 base64 characters, and the newline makes 89.
    ASSERT_EQ(text.size(), 89u);
    EXPECT_TRUE(text.ends_with("==\n"));
    // Ed25519 signing is deterministic: the same seed and data always give the same text.
    EXPECT_EQ(text, signText(data));  // deterministic

    // Builds the expected text independently: raw signature bytes, then OpenSSL's EVP_EncodeBlock,
    // which writes 88 characters plus a NUL terminator and returns 88.
    const auto raw =
        ed25519::sign(SEED,
                      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))
            .value();
    std::array<unsigned char, 89> expected{};
    ASSERT_EQ(EVP_EncodeBlock(expected.data(), raw.data(), static_cast<int>(raw.size())), 88);
    EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(expected.data()), 88) + "\n");

    // A 31-byte private key is refused before signing. The error here is plain text rather than a
    // ManifestError.
    const auto wrong = um::sign(data, std::array<std::uint8_t, 31>{});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "an Ed25519 private key is 32 bytes");
}

TEST(UpdateManifest, VerifyAcceptsWhatSerializeAndSignProduce) {
    const std::string data = um::serialize(sample()).value();
    const std::string signature = signText(data);
    // On success verify returns the parsed manifest, not just a yes or no.
    const auto manifest = um::verify(data, signature, {keyOf(SEED)});
    ASSERT_TRUE(manifest) << messageOf(manifest);
    // Same members and values (serialize sorted them).
    EXPECT_EQ(nlohmann::json::parse(manifest.value().dump()),
              nlohmann::json::parse(sample().dump()));
    // The uint64 maximum survives the round trip exactly, not as a rounded double.
    EXPECT_EQ(manifest.value()["x-extra"]["big"].get<std::uint64_t>(),
              std::numeric_limits<std::uint64_t>::max());

    // Signed with the second of two trusted keys; a key of the wrong size
    // simply matches nothing.
    EXPECT_TRUE(um::verify(data, signText(data, OTHER_SEED),
                           {keyOf(SEED), std::string(31, 'k'), keyOf(OTHER_SEED)}));

    // Any layout of a correctly signed manifest counts.
    const std::string compact = sample().dump();
    EXPECT_TRUE(um::verify(compact, signText(compact), {keyOf(SEED)}));

    // One changed byte of the manifest or of the decoded signature.
    for (std::size_t i : {std::size_t{0}, data.size() / 2, data.size() - 1}) {
        std::string changed = data;
        changed[i] ^= 1;
        EXPECT_EQ(messageOf(um::verify(changed, signature, {keyOf(SEED)})),
                  "signature does not match any trusted key");
    }
    // Byte 40 lies in the second 32-byte half of the raw signature, and flipping one of its bits
    // must also break the match.
    auto raw = ed25519::sign(
                   SEED, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))
                   .value();
    raw[40] ^= 0x10;
    std::array<unsigned char, 89> text{};
    // Re-encoded without a trailing newline, which verify accepts because surrounding white space
    // is optional.
    EVP_EncodeBlock(text.data(), raw.data(), static_cast<int>(raw.size()));
    EXPECT_EQ(
        messageOf(um::verify(data, reinterpret_cast<const char*>(text.data()), {keyOf(SEED)})),
        "signature does not match any trusted key");
}

TEST(UpdateManifest, VerifyChecksInOrderWithTheseMessages) {
    const std::string data = um::serialize(sample()).value();
    const std::string good = signText(data);
    // The 88 base64 characters without the trailing newline.
    const std::string body = good.substr(0, 88);
    const std::vector<std::string> keys{keyOf(SEED)};

    struct Case {
        const char* name;
        std::string signature;
        std::vector<std::string> keys;
        const char* message;
    };
    // Switches to the URL-safe alphabet and forces the first character to '-', so at least one
    // URL-safe character is present even if the body had no '+' or '/'.
    std::string urlSafe = body;
    std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
    std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
    urlSafe[0] = '-';
    // The cases fix the order of checks: base64 syntax, then decoded length of 64 bytes, then a
    // non-empty key list, then a key match. White space is stripped only at the ends. Only the
    // standard alphabet with exactly the required "==" padding is accepted. "63 bytes" is 84
    // characters, which decode to 63 bytes, so its base64 is valid but the length is wrong.
    const Case cases[] = {
        {"good", good, keys, "(valid)"},
        {"white space at both ends", " \t\r\n" + body + "\n \n", keys, "(valid)"},
        {"empty", "", keys, "signature has the wrong length"},
        {"only white space", " \n", keys, "signature has the wrong length"},
        {"two lines", body.substr(0, 40) + "\n" + body.substr(40), keys, "signature is not base64"},
        {"no fill", body.substr(0, 86), keys, "signature is not base64"},
        {"one fill of two", body.substr(0, 87), keys, "signature is not base64"},
        {"url-safe alphabet", urlSafe, keys, "signature is not base64"},
        {"fill at the start", "====" + body, keys, "signature is not base64"},
        {"three fills", body.substr(0, 85) + "===", keys, "signature is not base64"},
        {"after the fill", body + "AAAA", keys, "signature is not base64"},
        {"outside ASCII", body.substr(0, 86) + "\xc3\xa9", keys, "signature is not base64"},
        {"replacement character", body.substr(0, 85) + "\xef\xbf\xbd", keys,
         "signature is not base64"},
        {"63 bytes", "AAAA" + body.substr(0, 80), keys, "signature has the wrong length"},
        // The last character before "==" carries 4 bits that no byte uses;
        // set, they would make a second spelling of the same signature.
        {"unused bits set", body.substr(0, 85) + nextDigit(body[85]) + "==", keys,
         "signature is not base64"},
        {"no keys", good, {}, "no trusted update keys"},
        {"no keys, bad text", "!!!!", {}, "signature is not base64"},
        {"no keys, wrong length", "AAAA", {}, "signature has the wrong length"},
        {"other key", good, {keyOf(OTHER_SEED)}, "signature does not match any trusted key"},
        {"small-order key",
         good,
         {std::string(32, '\0')},
         "signature does not match any trusted key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(um::verify(data, c.signature, c.keys)), c.message) << c.name;

    // The signature is checked before any parsing, so bytes that are not JSON but fail the
    // signature report a mismatch, not a parse error.
    EXPECT_EQ(messageOf(um::verify("not json at all", good, keys)),
              "signature does not match any trusted key");
}

TEST(UpdateManifest, SignedBytesThatAreNotAManifest) {
    struct Case {
        const char* name;
        std::string data;
        std::string message;
    };
    const std::string valid = um::serialize(sample()).value();
    // Every data string is signed correctly below, so each failure here comes from reading or
    // validating after the signature has passed. Positions are zero-based byte offsets: in the
    // "not UTF-8" case the 0xff follows the eleven bytes `{"notes": "`. With a repeated member,
    // the last one wins.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + valid,
         "manifest is not JSON: unexpected byte-order mark at the start"},
        {"not UTF-8", "{\"notes\": \"\xff\"}",
         "manifest is not JSON: invalid UTF-8 byte 0xff at position 11"},
        {"surrogate", "\"\xed\xa0\x80\"",
         "manifest is not JSON: invalid UTF-8 byte 0xed at position 1"},
        {"overlong", "\"\xc0\xaf\"", "manifest is not JSON: invalid UTF-8 byte 0xc0 at position 1"},
        {"nested too deep", std::string(65, '[') + std::string(65, ']'),
         "manifest is not JSON: nested deeper than 64 levels"},
        {"array", "[]", "manifest is not an object"},
        {"null", " null ", "manifest is not an object"},
        {"schema true", R"({"schema": true})", "unsupported schema True"},
        {"the last repeated member counts",
         R"({"schema": 2, "channel": "beta", "rollout": 1, "platforms": {}, "schema": 1})",
         "no platforms"},
        // Exactly one JSON value with white space around it: a NUL ends
        // nothing, and what follows it is not ignored.
        {"NUL and more after the manifest", valid + std::string("\0{\"schema\": 2}", 15),
         "manifest is not JSON: NUL byte at position " + std::to_string(valid.size())},
        {"NUL at the end", valid + std::string("\0", 1),
         "manifest is not JSON: NUL byte at position " + std::to_string(valid.size())},
    };
    for (const Case& c : cases) {
        // Signing each case's own bytes isolates the reader and validator from the signature
        // check.
        EXPECT_EQ(messageOf(um::verify(c.data, signText(c.data), {keyOf(SEED)})), c.message)
            << c.name;
    }

    // Faults of the reader carry its description.
    for (const std::string data : {"{", "{\"a\": 1,}", "[1] x", "NaN", "\"\\ud800\"", ""}) {
        const std::string message = messageOf(um::verify(data, signText(data), {keyOf(SEED)}));
        EXPECT_TRUE(message.starts_with("manifest is not JSON: ")) << data << ": " << message;
        EXPECT_GT(message.size(), std::string("manifest is not JSON: ").size()) << data;
        EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    }
    // 64 levels are fine.
    const std::string deep =
        R"({"schema": 1, "channel": "beta", "rollout": 1, "platforms": {}, "x": )" +
        std::string(63, '[') + std::string(63, ']') + "}";
    EXPECT_EQ(messageOf(um::verify(deep, signText(deep), {keyOf(SEED)})), "no platforms");
}

TEST(UpdateManifest, MessagesQuotingOutsideInputAreBounded) {
    // A value of 64 KiB would otherwise become a log line of 64 KiB.
    Json longChannel = sample();
    // Oversized values at each place a message can quote input: a long string, a long array, a
    // number that overflows and a long text that ends in the bad escape \q.
    longChannel["channel"] = std::string(65536, 'c');
    Json wideSchema = sample();
    wideSchema["schema"] = Json::array();
    for (int i = 0; i < 20000; ++i)
        wideSchema["schema"].push_back(i);
    const std::string hugeNumber = R"({"rollout": 1)" + std::string(65536, '0') + "}";
    const std::string hugeText = R"({"notes": ")" + std::string(65536, 'n') + R"(\q"})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {messageOf(um::validate(longChannel)), "unknown channel 'ccc"},
        {messageOf(um::validate(wideSchema)), "unsupported schema [0, 1, 2"},
        {messageOf(um::parse(hugeNumber)), "manifest is not JSON: number overflow"},
        {messageOf(um::parse(hugeText)), "manifest is not JSON: parse error at line 1"},
    };
    // Each message starts as usual but is capped at 300 characters and ends with "...".
    for (const auto& [message, start] : cases) {
        EXPECT_TRUE(message.starts_with(start)) << message.substr(0, 100);
        EXPECT_LE(message.size(), 300u) << message.substr(0, 100);
        EXPECT_TRUE(message.ends_with("...")) << message.substr(message.size() - 100);
    }
    // Short values are quoted whole.
    Json shortChannel = sample();
    // 150 characters is under the cap, so the value is quoted in full with no "...".
    shortChannel["channel"] = std::string(150, 'c');
    EXPECT_EQ(messageOf(um::validate(shortChannel)),
              "unknown channel '" + std::string(150, 'c') + "'");
}

TEST(UpdateManifest, UnusableKeysAreLeftOutWithALogLine) {
    std::vector<std::string> lines;
    const std::string good = keyOf(SEED);
    // With the little-endian y coordinate set to 1, this is the encoding of the identity point,
    // which has small order.
    std::string identity(32, '\0');
    identity[0] = 1;
    std::string notAPoint(32, '\xff');
    notAPoint[31] = '\x7f';  // y = 2^255 - 1 >= p
    // Keeps, in input order, only keys of 32 bytes that decode to a curve point of more than small
    // order. Each refused key is reported to the callback with its hex bytes and a reason.
    const auto kept = um::usable_keys(
        {good, std::string(32, '\0'), identity, notAPoint, std::string(31, 'a'), keyOf(OTHER_SEED)},
        [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(kept, (std::vector<std::string>{good, keyOf(OTHER_SEED)}));
    // Refusals are logged in input order. The 31-byte key prints as 31 copies of "61", the hex of
    // 'a'.
    const std::vector<std::string> expected{
        ":LauncherUpdater: Refusing trusted update key " + std::string(64, '0') +
            ": it has small order",
        ":LauncherUpdater: Refusing trusted update key 01" + std::string(62, '0') +
            ": it has small order",
        ":LauncherUpdater: Refusing trusted update key " + std::string(62, 'f') +
            "7f: it is not a point of the curve",
        ":LauncherUpdater: Refusing trusted update key " + repeat("61", 31) +
            ": it is 31 bytes, not 32",
    };
    EXPECT_EQ(lines, expected);
}

// ---------------------------------------------------------------------------

const char* const INSTALL_ID = "0123456789abcdef0123456789abcdef";

TEST(UpdateManifest, RolloutBucketWorkedExamples) {
    // Pinned buckets for one install id and two versions. DecideTable relies on these two values,
    // 87 and 15.
    EXPECT_EQ(um::rollout_bucket(INSTALL_ID, "1.7.1"), 87);
    EXPECT_EQ(um::rollout_bucket(INSTALL_ID, "1.7.2"), 15);
}

// A sample whose win64 entry has the given versions, a changed rollout and an extra member. The
// extra member shows that decide returns the whole entry, unknown members included. The EXPECT
// confirms the result still validates.
Json decisionManifest(const char* version, const char* min_version, int rollout) {
    Json manifest = sample();
    manifest["rollout"] = rollout;
    manifest["platforms"]["win64"]["version"] = version;
    manifest["platforms"]["win64"]["min_version"] = min_version;
    manifest["platforms"]["win64"]["extra"] = "kept";
    EXPECT_EQ(messageOf(um::validate(manifest)), "(valid)");
    return manifest;
}

TEST(UpdateManifest, DecideTable) {
    struct Case {
        const char* name;
        Json manifest;
        const char* current;
        std::optional<std::string_view> platform;
        std::vector<std::string> skip;
        std::string_view action;
    };
    const std::optional<std::string_view> WIN = "win64";
    // Rules shown by the table: no action without a platform, without an entry for it, when the
    // running version does not parse ("dev", ""), or when the manifest version is not newer.
    // Running below min_version means required, whatever the skip list or rollout. Otherwise the
    // version is skipped if its exact text is on the skip list, so "1.7.01" does not skip "1.7.1".
    // Otherwise the update is optional only when the bucket is below the rollout: bucket 87 gives
    // none at 87 and optional at 88.
    const Case cases[] = {
        {"no platform",
         decisionManifest("1.8", "1.0", 100),
         "1.7",
         std::nullopt,
         {},
         um::ACTION_NONE},
        {"no entry for the platform",
         [] {
             Json m = decisionManifest("1.8", "1.0", 100);
             m["platforms"].erase("win64");
             return m;
         }(),
         "1.7",
         WIN,
         {},
         um::ACTION_NONE},
        {"same version", decisionManifest("1.7", "1.7", 100), "1.7", WIN, {}, um::ACTION_NONE},
        {"same value", decisionManifest("1.07", "1.0", 100), "1.7", WIN, {}, um::ACTION_NONE},
        {"older version", decisionManifest("1.6", "1.0", 100), "1.7", WIN, {}, um::ACTION_NONE},
        {"1.7 is older than 1.7.0",
         decisionManifest("1.7.0", "1.7.0", 0),
         "1.7",
         WIN,
         {},
         um::ACTION_REQUIRED},
        {"integers compare",
         decisionManifest("1.10", "1.0", 100),
         "1.9",
         WIN,
         {},
         um::ACTION_OPTIONAL},
        {"required despite skip list and rollout 0",
         decisionManifest("2.0", "1.8", 0),
         "1.7",
         WIN,
         {"2.0"},
         um::ACTION_REQUIRED},
        {"skipped", decisionManifest("2.0", "1.0", 100), "1.7", WIN, {"2.0"}, um::ACTION_NONE},
        {"skip list compares texts",
         decisionManifest("1.7.1", "1.0", 100),
         "1.7",
         WIN,
         {"1.7.01"},
         um::ACTION_OPTIONAL},
        {"bucket 87, rollout 87",
         decisionManifest("1.7.1", "1.0", 87),
         "1.7",
         WIN,
         {},
         um::ACTION_NONE},
        {"bucket 87, rollout 88",
         decisionManifest("1.7.1", "1.0", 88),
         "1.7",
         WIN,
         {},
         um::ACTION_OPTIONAL},
        {"bucket 15, rollout 15",
         decisionManifest("1.7.2", "1.0", 15),
         "1.7",
         WIN,
         {},
         um::ACTION_NONE},
        {"bucket 15, rollout 16",
         decisionManifest("1.7.2", "1.0", 16),
         "1.7",
         WIN,
         {},
         um::ACTION_OPTIONAL},
        {"running dev", decisionManifest("2.0", "1.9", 100), "dev", WIN, {}, um::ACTION_NONE},
        {"running empty", decisionManifest("2.0", "1.9", 100), "", WIN, {}, um::ACTION_NONE},
        {"mac entry", decisionManifest("2.0", "1.0", 100), "1.7.0", "mac", {}, um::ACTION_OPTIONAL},
    };
    for (const Case& c : cases) {
        const um::Decision decision =
            um::decide(c.manifest, c.current, c.platform, INSTALL_ID, c.skip);
        EXPECT_EQ(decision.action, c.action) << c.name;
        // For no action the entry must be empty. For any other action it must equal the manifest's
        // entry for the requested platform.
        if (decision.action == um::ACTION_NONE) {
            EXPECT_FALSE(decision.entry) << c.name;
        } else {
            ASSERT_TRUE(decision.entry) << c.name;
            EXPECT_EQ(*decision.entry, c.manifest["platforms"][std::string(*c.platform)]) << c.name;
        }
    }
}

TEST(UpdateManifest, RolloutZeroAndHundredHoldForEveryInstall) {
    const Json none = decisionManifest("1.8", "1.0", 0);
    const Json all = decisionManifest("1.8", "1.0", 100);
    // Rollout 0 never offers and rollout 100 always offers the optional update, checked here for
    // 300 different install ids.
    for (int i = 0; i < 300; ++i) {
        const std::string id = "install-" + std::to_string(i);
        EXPECT_EQ(um::decide(none, "1.7", "win64", id, {}).action, um::ACTION_NONE) << id;
        EXPECT_EQ(um::decide(all, "1.7", "win64", id, {}).action, um::ACTION_OPTIONAL) << id;
    }
}

}  // namespace
