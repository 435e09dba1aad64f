#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Where the launcher's standard output and standard error go. The per-run
// log installs its tees here; until then the process's own streams are used.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() = 0;
};

// Installs replacements for standard output and standard error (either may
// be null to go back to the process's stream). The objects must outlive
// every later log call; the per-run log keeps them for the whole process.
void setStandardStreams(OutputStream* out, OutputStream* err);

// Writes text to standard output or standard error as one piece, flushed.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// One log line on standard output (a line end is added), flushed at once.
void logLine(std::string_view line);
// The same for a line made of these pieces, without building it first.
void logLine(std::initializer_list<std::string_view> pieces);
// One line on standard error, for reports of errors that nothing handled.
void logErrorLine(std::string_view line);

// A line written before the per-run log exists, when standard output is
// often discarded: it is printed now and kept so that the per-run log can
// record it too.
void logEarlyLine(std::string_view line);
std::vector<std::string> takeEarlyLines();

// Outside values in log lines: line ends of every kind, other controls,
// bytes that are not UTF-8 and the backslash become escapes, so that a value
// cannot forge a line of its own (text::escaped).
std::string escapeControls(std::string_view text);
// The same without a copy when nothing needs an escape: the text itself, or
// its escaped form kept in `storage`.
std::string_view escapedControls(std::string_view text, std::string& storage);

// A text between quotes for log and error messages, escaped like
// escapeControls: 'abc', "it's", '' for the empty text.
std::string quoteForLog(std::string_view text);

// A command line for log and error messages: each argument quoted as above,
// one blank apart.
std::string quoteCommandForLog(const std::vector<std::string>& arguments);

}  // namespace launcher
