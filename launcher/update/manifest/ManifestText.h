#pragma once

// Text forms of the launcher manifest: strict base64, strict UTF-8, the
// literal form of values in error messages and the byte-exact JSON writer.
// No Qt: part of the manifest module that deploy-side tools link alone.

#include "launcher/globals/Expected.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::manifest_text {

using Json = nlohmann::ordered_json;

// Standard base64 (RFC 4648) with "=" fill, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict standard base64: only the alphabet, a fill of one or two "=" that
// completes the last group and nothing after it, and zero in the bits of
// the last digit that no byte uses. "" decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Hexadecimal text as bytes: digits in either case, white space allowed
// before, between and after byte pairs but not inside one. Nothing for any
// other text.
std::optional<std::string> hex_decode(std::string_view text);

// No value when `text` is strict UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); else a description of the first bad byte.
std::optional<std::string> utf8_fault(std::string_view text);

// The literal form of a value in a message: a text in single quotes (double
// quotes when it holds a single quote but no double quote) with control
// characters escaped, None for no value or null, True and False, numbers in
// their shortest decimal form, lists and objects in brackets and braces. Cut
// after text::MAX_QUOTED_BYTES bytes, with "..." after it.
std::string literal(const Json* value);

// The shortest decimal text that reads back as `value`: "1.0", "0.0001",
// "1e-05", "1e+16".
std::string float_text(double value);

// The manifest's JSON text: two-blank indents, members sorted by name,
// non-ASCII characters as themselves, one line feed at the end. Fails for
// values that JSON cannot carry (not-a-number, infinity, binary data) and
// for texts that are not UTF-8.
Expected<std::string> write_json(const Json& value);

}  // namespace launcher::manifest_text
