#pragma once

// Outside text in a line of a log or in an error message. Everything that a
// reader may take for the end of a line (line feed, carriage return, the
// other C0 and C1 controls, U+2028, U+2029) or that is not UTF-8 becomes an
// escape, and a backslash is doubled so that no text can spell an escape of
// its own: one value always stays one line.

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::text {

// The text with those characters escaped: \n, \r, \t, \\, \xNN for the
// other controls and for bytes that are not UTF-8, \uNNNN for U+2028 and
// U+2029. With a quote mark, that mark is escaped too.
std::string escaped(std::string_view text, char quoteMark = '\0');
// Whether escaped(text, quoteMark) is the text itself.
bool needsNoEscape(std::string_view text, char quoteMark = '\0');

// The escaped text between quotes: single quotes, or double quotes when it
// holds a single quote but no double quote. '' for the empty text.
std::string quoted(std::string_view text);

// At most `maxBytes` bytes of the start of `text`, not ending inside a UTF-8
// sequence, followed by "..." when anything was cut: for messages that
// quote outside input of any length.
std::string shortened(std::string_view text, std::size_t maxBytes);

// The most of outside input, or of a reader's description that quotes it,
// that one message carries.
inline constexpr std::size_t MAX_QUOTED_BYTES = 200;

}  // namespace launcher::text
