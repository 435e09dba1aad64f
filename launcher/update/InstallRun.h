#pragma once

// One install of a launcher update, the part that needs no Qt: progress that
// only rises, child programs run with an eased progress bar, the new
// launcher's health wait, and stopping a child. The Windows and macOS
// installs build on it; UpdateInstallThread drives it and turns its reports
// into signals. Qt-free, so that the Windows install also builds with MinGW.

#include "launcher/platform/Spawn.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/MonotonicClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::updater {

// An error inside an install: install() ends it as ("failed", its text).
class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of an install and its message (see UpdateInstallThread).
struct InstallResult {
    std::string outcome;
    std::string message;
    bool operator==(const InstallResult&) const = default;
};

inline constexpr const char* OUTCOME_HEALTHY = "healthy";
inline constexpr const char* OUTCOME_ROLLED_BACK = "rolled_back";
inline constexpr const char* OUTCOME_FAILED = "failed";
inline constexpr const char* OUTCOME_BUSY = "busy";
inline constexpr const char* OUTCOME_MANUAL = "manual";

// What one install works with; fixed when it is made.
struct InstallSettings {
    std::string path;  // the downloaded installer or disk image
    std::string kind;
    std::string version;  // the version being installed
    bool quiet = false;   // installing as the launcher closes
    std::string nonce;
    // The new launcher's whole environment, "NAME=value" entries with the
    // nonce in HEALTH_NONCE_ENV. Only the new launcher gets it.
    std::vector<std::string> childEnv;
    std::string healthFile;  // HEALTH_FILE in the data folder
    std::chrono::milliseconds healthTimeout = HEALTH_TIMEOUT;
    std::chrono::milliseconds healthPause{500};
    std::shared_ptr<MonotonicClock> clock = systemMonotonicClock();
};

class InstallRun {
public:
    explicit InstallRun(InstallSettings settings);

    const InstallSettings& settings() const { return m_settings; }

    // Reports: a status line, the progress in whole percent.
    std::function<void(const std::string& text)> onStatus;
    std::function<void(int percent)> onProgress;
    // Named points of the install as they are passed, for tests that end the
    // process at one of them. Never reachable from outside the program.
    std::function<void(std::string_view point)> onTrace;

    void status(const std::string& text);
    void trace(std::string_view point) const;

    // Truncated to a whole percent, at most 100 and never below the current
    // progress; reported only when it changes.
    void set_progress(double percent);
    int progress() const { return m_progress; }

    // Fraction of a step's work done, for its progress; above 1 counts as 1.
    using Measure = std::function<double()>;
    // Runs one child and moves the progress from `start` towards `end` while
    // it runs: by the time curve 1 - e^(-t/seconds), or by the measure (and a
    // quarter of the time curve while the measure lags), never past 99 % of
    // the span until the child has ended. Returns the exit code, or -1 when
    // the child ran past `timeout` seconds and was stopped. A child that
    // cannot be started raises InstallError.
    std::int64_t run_step(const std::vector<std::string>& command, double start, double end,
                          double seconds, const Measure& measure = {}, double timeout = 900,
                          const platform::SpawnOptions& options = {});

    // The arguments after the new launcher's program path: "--health-check"
    // for a quiet install, else none.
    std::vector<std::string> child_args() const;

    // Waits for the health file to hold this version and this nonce, while
    // the child runs and at most the health time-out. Never stops the child.
    bool wait_healthy(platform::ChildProcess& child);

    // The size of the files below a folder, links never followed.
    static std::uint64_t tree_size(const std::string& path);
    // Kills a child that still runs and waits up to 10 s for it to end.
    static void stop(platform::ChildProcess& child);

private:
    // The child's exit code once it has ended within `limit`, else nothing.
    std::optional<std::int64_t> waitForExit(platform::ChildProcess& child,
                                            std::chrono::milliseconds limit);
    bool healthRecordWritten() const;

    InstallSettings m_settings;
    int m_progress = 0;
};

// Moves `from` onto `to` in one step, replacing what is there; InstallError
// when the system refuses.
void move_replacing(const std::string& from, const std::string& to);

// The health file's bytes hold a JSON object whose "version" and "nonce"
// are exactly these texts.
bool health_record_matches(std::string_view bytes, std::string_view version,
                           std::string_view nonce);

// A health file larger than this is not a record.
inline constexpr std::size_t MAX_HEALTH_FILE_BYTES = 64 * 1024;

// How often a running step's child is asked whether it has ended.
inline constexpr std::chrono::milliseconds STEP_POLL{200};
// How long stop() waits for a killed child.
inline constexpr std::chrono::seconds STOP_WAIT{10};

}  // namespace launcher::updater
