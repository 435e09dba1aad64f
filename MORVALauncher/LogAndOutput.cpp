/*
 * Implements the tee's write and flush, plus the File moves and closing shared by both platforms.
 * Each text goes to the log file first, then to the console side when there is one. A failure on
 * one side becomes a one-line report on another file, and the caller never sees it. Each File owns
 * its handle alone: a move leaves the source INVALID, so only one destructor closes it.
 */
#include "MORVALauncher/LogAndOutput.h"

#include <string>
#include <utility>

namespace launcher {
namespace {

// A report that cannot be written either is dropped: there is nowhere left
// to tell.
void report(LogAndOutput::File& target, std::string_view prefix, const std::error_code& error) {
    std::string text(prefix);
    text += error.message();
    text += '\n';
    (void)target.write(text);
}

}  // namespace

LogAndOutput::LogAndOutput(File* orig, File& log, File* initialError)
    : m_orig(orig), m_log(&log), m_initialError(initialError) {}

void LogAndOutput::write(std::string_view text) {
    if (text.empty())
        return;

    // The log side goes first, so the per-run log keeps the text even when the console write then
    // fails.
    std::error_code error = m_log->write(text);
    if (!error)
        error = m_log->flush();
    if (error && m_initialError)
        report(*m_initialError, "Error writing to log file: ", error);

    if (!m_orig)
        return;
    error = m_orig->write(text);
    if (!error)
        error = m_orig->flush();
    if (error) {
        // A console failure is reported into the log, then flushed, so the log records why the
        // console missed text.
        report(*m_log, "Error writing to console: ", error);
        (void)m_log->flush();
    }
}

void LogAndOutput::flush() {
    if (const std::error_code error = m_log->flush(); error && m_orig)
        report(*m_orig, "Error flushing log file: ", error);
    if (!m_orig)
        return;
    if (const std::error_code error = m_orig->flush())
        report(*m_log, "Error flushing console: ", error);
}

LogAndOutput::File::~File() {
    close();
}

LogAndOutput::File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, INVALID)) {}

LogAndOutput::File& LogAndOutput::File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The held handle is closed before the new one is taken over, or it would stay open. The
        // self check keeps a self-move from closing its own handle.
        close();
        m_handle = std::exchange(other.m_handle, INVALID);
    }
    return *this;
}

}  // namespace launcher
