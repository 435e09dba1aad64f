#pragma once

// Letter case of ASCII letters only: names of headers, devices and the
// launcher's own files compare so, whatever else a text holds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher::text {

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowered(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Bytes as lower-case hexadecimal, two digits each (digests, keys).
std::string hexLower(std::span<const std::uint8_t> bytes);
// Appends the lowest `digits` hexadecimal digits of `value`, lower case,
// most significant first (escapes such as \u2028).
void appendHexLower(std::string& out, std::uint32_t value, int digits);

}  // namespace launcher::text
