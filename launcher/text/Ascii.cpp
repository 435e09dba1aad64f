/*
 * ASCII-only case folding and comparison, plus lower-case hexadecimal output, where both hex
 * functions index one sixteen-character digit table by nibble value.
 */
#include "launcher/text/Ascii.h"

namespace launcher::text {

std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = asciiLower(c);
    return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Texts of different lengths never match, and checking this first keeps each index valid for
    // both views.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

namespace {
constexpr char DIGITS[] = "0123456789abcdef";
}  // namespace

std::string hexLower(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first, so the byte 0xa7 gives 'a' then '7'.
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0xf];
    }
    return out;
}

void appendHexLower(std::string& out, std::uint32_t value, int digits) {
    // Starts at the highest requested nibble, so digits 4 and value 0x2028 use shifts 12, 8, 4 and
    // 0 and append "2028"; any bits above those digits are dropped.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += DIGITS[(value >> shift) & 0xf];
}

}  // namespace launcher::text
