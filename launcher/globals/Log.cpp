#include "launcher/globals/Log.h"

#include "launcher/text/Escape.h"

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
    return text::escaped(text);
}

std::string quoteForLog(std::string_view text) {
    return text::quoted(text);
}

std::string quoteCommandForLog(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments)
        text += (text.empty() ? "" : " ") + quoteForLog(argument);
    return text;
}

}  // namespace launcher
