#include "launcher/globals/Log.h"

#include "launcher/text/Escape.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif
#endif

namespace launcher {
namespace {

std::atomic<OutputStream*> g_out{nullptr};
std::atomic<OutputStream*> g_err{nullptr};

std::mutex g_earlyMutex;
std::vector<std::string> g_earlyLines;
constexpr std::size_t MAX_EARLY_LINES = 64;

// A piece of text goes out whole and at once. On POSIX systems that is one
// system call and no lock of the C stream, so the lines of two threads never
// wait on each other, like the per-run log's own writes; whatever the stream
// still holds goes first, so that nothing changes places.
void writeUnbuffered(std::FILE* stream, std::string_view text) {
#ifdef _WIN32
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
#else
#if defined(__GLIBC__)
    if (__fpending(stream) > 0)
#endif
        std::fflush(stream);
    const int fd = fileno(stream);
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
#endif
}

void writeTo(std::atomic<OutputStream*>& sink, std::FILE* fallback, std::string_view text) {
    if (text.empty())
        return;
    if (OutputStream* stream = sink.load()) {
        stream->write(text);
        stream->flush();
        return;
    }
    writeUnbuffered(fallback, text);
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

namespace {

constexpr std::size_t KEPT_LINE_BYTES = 4096;

// Each thread builds its lines in a buffer of its own, so a line costs no
// allocation; a longer one gets its own. The buffer has no destructor, so
// it also serves the destructors of static objects at exit.
void writeLine(std::initializer_list<std::string_view> pieces) {
    thread_local char kept[KEPT_LINE_BYTES];
    std::size_t size = 1;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string large;
    char* const line = size <= sizeof kept ? kept : (large.resize(size), large.data());
    char* at = line;
    for (const std::string_view piece : pieces) {
        if (!piece.empty())
            std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    *at = '\n';
    writeStandardOutput({line, size});
}

}  // namespace

void logLine(std::string_view line) {
    writeLine({line});
}

void logLine(std::initializer_list<std::string_view> pieces) {
    writeLine(pieces);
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

std::string_view escapedControls(std::string_view text, std::string& storage) {
    if (text::needsNoEscape(text))
        return text;
    storage = text::escaped(text);
    return storage;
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
