#pragma once

#include "launcher/globals/Log.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace launcher {

// Stands in for standard output or standard error once the per-run log
// exists: every text goes into the log file and, when the process has a
// console, to the console too. It keeps no buffer and takes no lock: each
// write is one piece handed to each file, so texts of different threads
// follow one another whole. Errors of one side are reported on the other
// and never reach the caller.
class LogAndOutput final : public OutputStream {
public:
    // Where the launcher's runtime appends standard error for a process that
    // started without one, relative to the working folder.
    static constexpr const char* STARTUP_ERROR_LOG = "logs/launcher-stderr.log";

    // An open file of the OS, written straight through with no buffer of
    // ours. Every OS call of the per-run log lives in its implementation,
    // one file per system (LogAndOutput_posix.cpp, LogAndOutput_win.cpp).
    class File {
    public:
        using Handle = std::intptr_t;
        static constexpr Handle INVALID = -1;

        File() = default;
        // Takes over an open handle (a file descriptor on POSIX).
        explicit File(Handle handle) : m_handle(handle) {}
        ~File();
        File(File&& other) noexcept;
        File& operator=(File&& other) noexcept;
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        bool isOpen() const { return m_handle != INVALID; }

        // The whole text in one call where the OS allows, so that a file
        // opened for appending receives it as one piece.
        std::error_code write(std::string_view text);
        // Nothing of ours is buffered, so the text is with the OS already.
        std::error_code flush();

        // Creates the file when missing; never shortens it.
        static File openForAppend(const std::filesystem::path& path, std::error_code& error);
        // Copies of the streams that the process started with; a closed
        // File when the process has none. What the launcher's runtime put in
        // place of a missing stream (the null device, STARTUP_ERROR_LOG) does
        // not count: that text goes to the per-run log alone.
        static File initialStandardOutput();
        static File initialStandardError();
        // Removes a file; a folder is never removed and counts as an error.
        static std::error_code removeFile(const std::filesystem::path& path);

    private:
        void close();

        Handle m_handle = INVALID;
    };

    // `orig` is the console side, or null when the process has no console.
    // `initialError` receives the report of a failing log side; null drops
    // it. The files must outlive the tee.
    LogAndOutput(File* orig, File& log, File* initialError = nullptr);

    void write(std::string_view text) override;
    void flush() override;

private:
    File* m_orig;
    File* m_log;
    File* m_initialError;
};

}  // namespace launcher
