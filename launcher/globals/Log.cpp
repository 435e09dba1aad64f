#include "launcher/globals/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace launcher {
namespace {

std::atomic<OutputStream*> g_out{nullptr};
std::atomic<OutputStream*> g_err{nullptr};

std::mutex g_earlyMutex;
std::vector<std::string> g_earlyLines;
constexpr std::size_t MAX_EARLY_LINES = 64;

void writeTo(std::atomic<OutputStream*>& sink, std::FILE* fallback, std::string_view text) {
    if (text.empty())
        return;
    if (OutputStream* stream = sink.load()) {
        stream->write(text);
        stream->flush();
        return;
    }
    std::fwrite(text.data(), 1, text.size(), fallback);
    std::fflush(fallback);
}

void appendEscaped(std::string& out, unsigned char c) {
    static const char* hex = "0123456789abcdef";
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
    }
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

void setStandardStreams(OutputStream* out, OutputStream* err) {
    g_out.store(out);
    g_err.store(err);
}

void writeStandardOutput(std::string_view text) {
    writeTo(g_out, stdout, text);
}
void writeStandardError(std::string_view text) {
    writeTo(g_err, stderr, text);
}

void logLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    writeStandardOutput(text);
}

void logErrorLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    writeStandardError(text);
}

void logEarlyLine(std::string_view line) {
    {
        std::lock_guard lock(g_earlyMutex);
        if (g_earlyLines.size() < MAX_EARLY_LINES)
            g_earlyLines.emplace_back(line);
    }
    logLine(line);
}

std::vector<std::string> takeEarlyLines() {
    std::lock_guard lock(g_earlyMutex);
    return std::exchange(g_earlyLines, {});
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isControl(c))
            appendEscaped(out, c);
        else
            out += ch;
    }
    return out;
}

std::string quoteForLog(std::string_view text) {
    const bool hasSingle = text.find('\'') != std::string_view::npos;
    const bool hasDouble = text.find('"') != std::string_view::npos;
    const char quote = (hasSingle && !hasDouble) ? '"' : '\'';
    std::string out(1, quote);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (ch == quote) {
            out += '\\';
            out += ch;
        } else if (isControl(c)) {
            appendEscaped(out, c);
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

std::string quoteCommandForLog(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments)
        text += (text.empty() ? "" : " ") + quoteForLog(argument);
    return text;
}

}  // namespace launcher
