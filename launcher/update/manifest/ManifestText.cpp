/*
 * Text tools for the update manifest. They cover strict base64 in both directions, hex decoding, a
 * UTF-8 check, a Python-like literal of a JSON value for messages, and number text. write_json
 * gives a canonical JSON form: keys sorted, two spaces of indent per level, and a final newline.
 * Instead of recursing, write_json keeps an explicit stack of Frames: write_value writes a scalar
 * or pushes a frame for a non-empty container, and the loop drains frames member by member.
 */
#include "launcher/update/manifest/ManifestText.h"

#include "launcher/text/Escape.h"
#include "launcher/text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace launcher::manifest_text {
namespace {

constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for '=' and for any character outside the alphabet, which makes decoding fail.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

void append_hex_escape(std::string& out, const char* prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    out += buffer;
}

// Containers nested deeper than this print as {...} or [...], which bounds the recursion of
// literal_at.
constexpr int LITERAL_DEPTH = 16;

// Null, true and false print as None, True and False; containers print with ", " between members
// and ": " after keys.
std::string literal_at(const Json& value, int depth) {
    switch (value.type()) {
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return float_text(value.get<double>());
        case Json::value_t::string:
            return text::quoted(value.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::object: {
            const bool object = value.is_object();
            if (depth >= LITERAL_DEPTH)
                return object ? "{...}" : "[...]";
            std::string out(1, object ? '{' : '[');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += ", ";
                first = false;
                if (object)
                    out += text::quoted(it.key()) + ": ";
                out += literal_at(it.value(), depth + 1);
            }
            out += object ? '}' : ']';
            return out;
        }
        default:
            return "<binary>";
    }
}

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        // The unsigned copy matters because char may be signed: bytes of 0x80 and above would then
        // be negative and wrongly pass the < 0x20 test.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20)
                    append_hex_escape(out, "\\u00", c, 2);
                else
                    out += ch;
        }
    }
    out += '"';
}

// A container being written: its members (sorted for objects, key null for
// arrays) and the next one to write.
struct Frame {
    // The items point into the Json value being written, so that value must outlive the write.
    bool object = false;
    std::vector<std::pair<const std::string*, const Json*>> items;
    std::size_t next = 0;
};

// Writes a scalar or an empty container, or opens a container by writing
// its bracket and pushing a frame. The error text when JSON cannot carry it.
std::optional<std::string> write_value(std::string& out, std::vector<Frame>& stack,
                                       const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return std::nullopt;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return std::nullopt;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return std::nullopt;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return std::nullopt;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // JSON has no spelling for NaN or the infinities, so they fail the whole write.
            if (!std::isfinite(number))
                return "a number is not finite";
            out += float_text(number);
            return std::nullopt;
        }
        case Json::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            if (utf8_fault(text))
                return "a text is not UTF-8";
            write_string(out, text);
            return std::nullopt;
        }
        case Json::value_t::object:
        case Json::value_t::array: {
            const bool object = value.is_object();
            // Empty containers are written inline and push no frame, so the loop never puts a line
            // break between empty brackets.
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return std::nullopt;
            }
            Frame frame;
            frame.object = object;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string* key = object ? &it.key() : nullptr;
                if (key && utf8_fault(*key))
                    return "a member name is not UTF-8";
                frame.items.emplace_back(key, &it.value());
            }
            if (object) {
                // std::string compares bytes as unsigned: code point order for UTF-8.
                std::stable_sort(frame.items.begin(), frame.items.end(),
                                 [](const auto& a, const auto& b) { return *a.first < *b.first; });
            }
            out += object ? '{' : '[';
            stack.push_back(std::move(frame));
            return std::nullopt;
        }
        default:
            return "binary data has no JSON form";
    }
}

}  // namespace

// Each three bytes become four digits, and a tail of one or two bytes is padded with '='. For
// example, the single byte 0x4d gives n = 0x4d0000, digits 19 and 16, so "TQ==".
std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Five bytes reserve (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += BASE64_ALPHABET[(n >> 18) & 63];
        out += BASE64_ALPHABET[(n >> 12) & 63];
        out += BASE64_ALPHABET[(n >> 6) & 63];
        out += BASE64_ALPHABET[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += BASE64_ALPHABET[(n >> 18) & 63];
        out += BASE64_ALPHABET[(n >> 12) & 63];
        out += rest == 2 ? BASE64_ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // A length that is not a multiple of four fails; empty text decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t fill = 0;
    // Only a trailing "=" or "==" counts as padding; an '=' anywhere else fails in base64_value.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "==")
        fill = 2;
    else if (!text.empty() && text.back() == '=')
        fill = 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    unsigned accumulator = 0;
    int bits = 0;
    // The accumulator keeps fewer than 8 bits left over. For "TQ==", T (19) and then Q (16) give
    // 1232 in 12 bits, the byte 1232 >> 4 = 0x4d, and a remainder of 0. "TR==" leaves 1, so it is
    // rejected below.
    for (std::size_t i = 0; i < text.size() - fill; ++i) {
        const int value = base64_value(text[i]);
        if (value < 0)
            return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // The bits of the last digit that no byte uses must be zero: otherwise
    // one byte string would have several spellings.
    if (accumulator != 0)
        return std::nullopt;
    return out;
}

// Whitespace may come before, after and between byte pairs but not inside one, so "4d 5A" gives
// the bytes 0x4d and 0x5a while "4 d" fails. Empty or all-blank text gives an empty result.
std::optional<std::string> hex_decode(std::string_view text) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::string bytes;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && space(text[i]))
            ++i;
        if (i == text.size())
            return bytes;
        const int high = digit(text[i]);
        // A lone digit at the end has no partner, so the text fails.
        const int low = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
}

// Reports only the first bad byte: a decode length of 0 marks an invalid sequence at that
// position.
std::optional<std::string> utf8_fault(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t length = text::decodeUtf8(text, i, cp);
        if (length == 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "invalid UTF-8 byte 0x%02x at position %zu",
                          static_cast<unsigned char>(text[i]), i);
            return std::string(buffer);
        }
        i += length;
    }
    return std::nullopt;
}

std::string literal(const Json* value) {
    // A null pointer prints as None; any other literal is cut to text::MAX_QUOTED_BYTES.
    return value ? text::shortened(literal_at(*value, 0), text::MAX_QUOTED_BYTES) : "None";
}

// Examples: 0.1 gives "0.1", 100 gives "100.0", 1234.5 gives "1234.5", 0.0001 gives "0.0001", 1e-5
// gives "1e-05" and 1e16 gives "1e+16".
std::string float_text(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits, then the layout: plain decimals while the
    // decimal point lies within 16 places, else an exponent of two or more
    // digits.
    char buffer[64];
    // Scientific format with no precision gives the shortest digits that read back as the same
    // double.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.')
            digits += c;
    }
    const int exponent = std::stoi(std::string(text.substr(e + 1)));
    // For example, "1.2345e+03" gives digits 12345, exponent 3 and point 4, so the text is
    // "1234.5".
    const int point = exponent + 1;  // value = 0.digits x 10^point
    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= count) {
            out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        out += digits.substr(0, 1);
        if (count > 1)
            out += "." + digits.substr(1);
        char tail[16];
        // The exponent gets a sign and at least two digits, so -5 becomes "e-05".
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
    }
    return out;
}

// For {"b":1,"a":[true]} the result is "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}\n". On any
// fault the partial text is dropped and only the fault's message is returned.
Expected<std::string> write_json(const Json& value) {
    std::string out;
    std::vector<Frame> stack;
    if (auto fault = write_value(out, stack, value))
        return Expected<std::string>::failure(*fault);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const std::size_t depth = stack.size();
        // A finished container closes on its own line, at its parent's indent of 2 × (depth − 1)
        // spaces.
        if (top.next == top.items.size()) {
            out += '\n';
            out.append(2 * (depth - 1), ' ');
            out += top.object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        // Commas go before every member but the first, so no member is followed by a trailing
        // comma.
        if (top.next > 0)
            out += ',';
        out += '\n';
        out.append(2 * depth, ' ');
        const auto [key, member] = top.items[top.next++];
        if (key) {
            write_string(out, *key);
            out += ": ";
        }
        // May push a frame: `top` is not used after this.
        if (auto fault = write_value(out, stack, *member))
            return Expected<std::string>::failure(*fault);
    }
    out += '\n';
    return out;
}

}  // namespace launcher::manifest_text
