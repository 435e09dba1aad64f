#pragma once

// Strict UTF-8, shared by every part that takes text from outside: no
// overlong forms, no surrogates, nothing above U+10FFFF. Qt-free and
// dependency-free, so that the runtime and the start-up program use it too.

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::text {

// The length of the UTF-8 sequence at text[at] and its code point in `code`;
// 0 when the bytes there are not a strict UTF-8 sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& code);

bool isValidUtf8(std::string_view text);

// The text with every byte that does not begin a strict UTF-8 sequence
// replaced by U+FFFD, for output of other programs that is shown or kept.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace launcher::text
