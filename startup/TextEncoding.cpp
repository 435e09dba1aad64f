/*
 * Converts between UTF-16 and UTF-8 one code point at a time: utf16ToUtf8 pairs surrogates itself,
 * and utf8ToUtf16 decodes with text::decodeUtf8. Both return nullopt at the first unit they cannot
 * convert instead of substituting.
 */
#include "startup/TextEncoding.h"

#include "launcher/text/Utf8.h"

#include <cstdint>

namespace launcher::startup {

namespace {

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Emits one to four bytes by range; for example, U+00E9 gives 0xC3 0xA9 (0xC0|0x03, 0x80|0x29).
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// For example, U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

}  // namespace

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Reserves one byte per unit, the smallest possible output; longer output makes the string
    // grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (isHighSurrogate(code)) {
            // A high surrogate at the end, or before a unit that is not a low surrogate, is
            // unpaired.
            if (i + 1 == text.size() || !isLowSurrogate(text[i + 1]))
                return std::nullopt;
            // Consumes both units; the loop's ++i then steps past the pair.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isLowSurrogate(code)) {
            return std::nullopt;
        }
        appendUtf8(out, code);
    }
    return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t code = 0;
        const std::size_t length = text::decodeUtf8(text, i, code);
        // A length of 0 is taken as malformed input.
        if (length == 0)
            return std::nullopt;
        appendUtf16(out, code);
        i += length;
    }
    return out;
}

}  // namespace launcher::startup
