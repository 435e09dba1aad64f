#pragma once

#include "MORVALauncher/LogAndOutput.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// The per-run log: logs/launcher/launcher-<YYMMDD_HHMMSS>.log under the
// working folder, with the 30 newest older logs kept. Constructing it makes
// standard output and standard error two tees into that file (and the
// console, when there is one); stray std::cout/std::cerr/std::clog writes and
// Qt's messages are routed into them too.
//
// The tees and the open file stay installed for the rest of the process,
// also after this object is gone: output written after main returns still
// reaches the log. They are left to the end of the process on purpose, so
// the destructor changes nothing.
class LauncherLogger {
public:
    static constexpr std::string_view logPrefix = "launcher-";
    static constexpr std::size_t DEFAULT_KEEP = 30;

    // Throws std::system_error when the log folders cannot be created or the
    // log file cannot be opened; nothing is installed then.
    LauncherLogger();
    // For tests: the run's start time.
    explicit LauncherLogger(std::chrono::system_clock::time_point startTime);
    LauncherLogger(const LauncherLogger&) = delete;
    LauncherLogger& operator=(const LauncherLogger&) = delete;

    // Removes all but the newest `keep` per-run logs in `directory`, oldest
    // first; the first error while listing or removing ends it silently.
    static void pruneOldLogs(const std::filesystem::path& directory,
                             std::size_t keep = DEFAULT_KEEP);

    // The log file's name for a run started at `startTime` (local time).
    static std::string logFileName(std::chrono::system_clock::time_point startTime);

    const std::filesystem::path& logPath() const { return m_logPath; }
    LogAndOutput& outputTee() const { return *m_outputTee; }
    LogAndOutput& errorTee() const { return *m_errorTee; }

private:
    std::filesystem::path m_logPath;
    LogAndOutput* m_outputTee = nullptr;
    LogAndOutput* m_errorTee = nullptr;
};

}  // namespace launcher
