/*
 * Strict UTF-8 decoding. One decoder reads a single sequence by checking its lead byte and the
 * ranges of its continuation bytes. The validator and the replacer both step through a text with
 * it, moving on by its length, or by one byte when it fails.
 */
#include "launcher/text/Utf8.h"

namespace launcher::text {
namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

}  // namespace

std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& code) {
    // Bytes past the end read as 0, which lies outside every continuation range, so a truncated
    // sequence fails.
    const auto byte = [&](std::size_t k) -> unsigned char {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
    };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // Leads 0xc0 and 0xc1 are excluded because they could only start overlong two-byte forms.
    if (inRange(b0, 0xc2, 0xdf)) {
        length = 2;
        code = b0 & 0x1f;
    } else if (inRange(b0, 0xe0, 0xef)) {
        length = 3;
        code = b0 & 0x0f;
        if (b0 == 0xe0)
            low = 0xa0;  // no overlong forms
        if (b0 == 0xed)
            high = 0x9f;  // no surrogates
    } else if (inRange(b0, 0xf0, 0xf4)) {
        length = 4;
        code = b0 & 0x07;
        if (b0 == 0xf0)
            low = 0x90;
        if (b0 == 0xf4)
            high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(k);
        // Only the second byte gets the narrowed range. For example, E2 80 A8 gives code 2, then
        // 0x80, then 0x2000|0x28, which is U+2028 with length 3.
        if (at + k >= text.size() || !inRange(b, k == 1 ? low : 0x80, k == 1 ? high : 0xbf))
            return 0;
        code = (code << 6) | (b & 0x3f);
    }
    return length;
}

bool isValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const std::size_t length = decodeUtf8(text, at, code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = decodeUtf8(text, at, code);
        // A bad byte is replaced alone and decoding resumes at the next byte, so an E2 80 cut
        // short yields two replacement characters.
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            ++at;
        } else {
            result.append(text, at, length);
            at += length;
        }
    }
    return result;
}

}  // namespace launcher::text
