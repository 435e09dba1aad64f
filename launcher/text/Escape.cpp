#include "launcher/text/Escape.h"

#include "launcher/text/Ascii.h"
#include "launcher/text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace launcher::text {
namespace {

void appendHex(std::string& out, const char* prefix, char32_t value, int digits) {
    out += prefix;
    appendHexLower(out, value, digits);
}

bool isPlain(char c, char quoteMark) {
    return c >= 0x20 && c < 0x7f && c != '\\' && c != quoteMark;
}

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any byte of the word is zero (exact as a whole, not per byte).
constexpr std::uint64_t anyZero(std::uint64_t word) {
    return (word - ONES) & ~word & HIGHS;
}

// The length of the run of plain bytes from `at`, eight bytes at a time
// while no byte of the word needs a look of its own.
std::size_t plainRun(std::string_view text, std::size_t at, char quoteMark) {
    const std::uint64_t backslashes = ONES * static_cast<unsigned char>('\\');
    const std::uint64_t quotes = ONES * static_cast<unsigned char>(quoteMark);
    std::size_t end = at;
    while (end + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + end, 8);
        const std::uint64_t below = (word - ONES * 0x20) & ~word & HIGHS;  // < 0x20
        const std::uint64_t above = ((word + ONES) | word) & HIGHS;        // >= 0x7f
        if ((below | above | anyZero(word ^ backslashes) | anyZero(word ^ quotes)) != 0)
            break;
        end += 8;
    }
    while (end < text.size() && isPlain(text[end], quoteMark))
        ++end;
    return end - at;
}

}  // namespace

bool needsNoEscape(std::string_view text, char quoteMark) {
    return plainRun(text, 0, quoteMark) == text.size();
}

std::string escaped(std::string_view text, char quoteMark) {
    // Printable ASCII other than the backslash and the quote mark stays as
    // it is: copied a run at a time, most texts in one.
    std::size_t at = plainRun(text, 0, quoteMark);
    if (at == text.size())
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    out.append(text.substr(0, at));
    while (at < text.size()) {
        const std::size_t plain = at + plainRun(text, at, quoteMark);
        out.append(text.substr(at, plain - at));
        at = plain;
        if (at == text.size())
            break;
        char32_t code = 0;
        const std::size_t length = decodeUtf8(text, at, code);
        if (length == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        if (code == '\\' || (quoteMark != '\0' && code == static_cast<char32_t>(quoteMark))) {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            appendHex(out, "\\x", code, 2);
        } else if (code == 0x2028 || code == 0x2029) {
            appendHex(out, "\\u", code, 4);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string quoted(std::string_view text) {
    const bool hasSingle = text.find('\'') != std::string_view::npos;
    const bool hasDouble = text.find('"') != std::string_view::npos;
    const char mark = (hasSingle && !hasDouble) ? '"' : '\'';
    std::string out(1, mark);
    out += escaped(text, mark);
    out += mark;
    return out;
}

std::string shortened(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    // Back to the first byte of the sequence that the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace launcher::text
