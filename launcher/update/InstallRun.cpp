/*
 * Holds the Qt-free core of one install. A SAX reader checks the health file's version and nonce
 * without building a JSON tree. run_step runs a child while feeding an eased progress, and
 * wait_healthy polls the health file and the child until one of them decides or the time-out
 * passes. Progress goes only through set_progress, which lets it rise and never fall, so later
 * steps cannot pull the bar back. Waits use the settings' clock, except in stop(), which is static
 * and uses the steady clock.
 */
#include "launcher/update/InstallRun.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/FileTree.h"
#include "launcher/platform/ReplaceFile.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/BoundedRead.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace launcher::updater {
namespace {

using Json = nlohmann::json;
using Seconds = std::chrono::duration<double>;

// Reads the top-level "version" and "nonce" texts of a JSON object without
// building the document, so that no nesting depth can exhaust the stack.
class HealthRecordReader final : public nlohmann::json_sax<Json> {
public:
    // These are set only by text values directly inside the top-level object. A later non-text
    // value under the same key clears them again.
    std::optional<std::string> version;
    std::optional<std::string> nonce;
    // Set once the outermost value opens as an object.
    bool isObject = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& text) override {
        // A bare text at the top level fails the whole parse.
        if (m_depth == 0)
            return false;
        if (std::optional<std::string>* member = memberHere())
            *member = text;
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // Only keys at depth 1 are kept, so a "version" inside a nested object never counts.
    bool key(string_t& name) override {
        if (m_depth == 1)
            m_key = name;
        return true;
    }
    // Returning false makes sax_parse stop and report failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // The member that a value at this place sets: a later member of the same
    // name replaces an earlier one, as in a parsed document.
    std::optional<std::string>* memberHere() {
        if (m_depth != 1)
            return nullptr;
        if (m_key == "version")
            return &version;
        if (m_key == "nonce")
            return &nonce;
        return nullptr;
    }
    // Only texts count; the top level must be an object.
    bool scalar() {
        // A scalar at the top level fails the parse. Deeper down, a non-text value under "version"
        // or "nonce" clears an earlier text, so {"version": "1", "version": 2} has no version.
        if (m_depth == 0)
            return false;
        if (std::optional<std::string>* member = memberHere())
            member->reset();
        return true;
    }
    // A top-level array fails the parse. A nested container counts as a non-text value for the key
    // it sits under.
    bool open(bool object) {
        if (m_depth == 0 && !object)
            return false;
        if (m_depth == 0)
            isObject = true;
        else
            scalar();
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    std::string m_key;
};

}  // namespace

bool health_record_matches(std::string_view bytes, std::string_view version,
                           std::string_view nonce) {
    HealthRecordReader reader;
    // A missing member stays empty, and an empty optional never equals any text, so an absent
    // nonce does not match an expected "".
    return Json::sax_parse(bytes.begin(), bytes.end(), &reader) && reader.isObject &&
           reader.version == version && reader.nonce == nonce;
}

void move_replacing(const std::string& from, const std::string& to) {
    if (auto error = platform::replaceFile(from, to))
        throw InstallError("could not move " + quoteForLog(from) + " to " + quoteForLog(to) + ": " +
                           *error);
}

InstallRun::InstallRun(InstallSettings settings) : m_settings(std::move(settings)) {
    // A null clock is replaced here, so the later *m_settings.clock dereferences are always valid.
    if (!m_settings.clock)
        m_settings.clock = systemMonotonicClock();
}

void InstallRun::status(const std::string& text) {
    if (onStatus)
        onStatus(text);
}

void InstallRun::trace(std::string_view point) const {
    if (onTrace)
        onTrace(point);
}

void InstallRun::set_progress(double percent) {
    // NaN would pass through clamp unchanged and could not be turned into an int, so it is
    // ignored.
    if (std::isnan(percent))
        return;
    // With the progress at 42, a request of 41.7 truncates to 41, clamps up to 42 and reports
    // nothing. A request of 57.9 becomes 57.
    const double whole = std::clamp(std::trunc(percent), static_cast<double>(m_progress), 100.0);
    const int value = static_cast<int>(whole);
    if (value == m_progress)
        return;
    m_progress = value;
    if (onProgress)
        onProgress(value);
}

std::optional<std::int64_t> InstallRun::waitForExit(platform::ChildProcess& child,
                                                    std::chrono::milliseconds limit) {
    MonotonicClock& clock = *m_settings.clock;
    const auto began = clock.now();
    for (;;) {
        // An outer failure means the child cannot be watched. An inner value is the exit code once
        // the child has ended.
        const auto state = child.poll();
        if (!state)
            throw InstallError("could not watch child process " + std::to_string(child.pid()) +
                               ": " + state.error().message);
        if (state.value())
            return *state.value();
        const auto waited = clock.now() - began;
        if (waited >= limit)
            return std::nullopt;
        // Sleeps at most 10 ms, and never past the remaining limit.
        clock.sleepFor(std::min<MonotonicClock::Clock::duration>(std::chrono::milliseconds(10),
                                                                 limit - waited));
    }
}

std::int64_t InstallRun::run_step(const std::vector<std::string>& command, double start, double end,
                                  double seconds, const Measure& measure, double timeout,
                                  const platform::SpawnOptions& options) {
    platform::ChildProcess child;
    if (auto error = child.start(command, options))
        throw InstallError("could not start " +
                           quoteForLog(command.empty() ? std::string() : command.front()) + ": " +
                           error->message);
    trace("step started");
    MonotonicClock& clock = *m_settings.clock;
    const auto began = clock.now();
    for (;;) {
        // Each turn waits up to STEP_POLL for an exit before the time-out is checked and the
        // progress moves on.
        if (const auto code = waitForExit(child, STEP_POLL)) {
            trace("step ended");
            set_progress(end);
            return *code;
        }
        trace("step waiting");
        const double elapsed = Seconds(clock.now() - began).count();
        if (elapsed > timeout) {
            stop(child);
            return -1;
        }
        // With seconds 5, start 25 and end 80, after 5 s the curve gives 0.632 and the progress is
        // 25 + 55 × 0.632 = 59. A measure reading 0.1 is raised to 0.25 × 0.632 = 0.158, which
        // gives 33.
        double done = 1.0 - std::exp(-elapsed / seconds);
        if (measure)
            done = std::max(std::min(measure(), 1.0), 0.25 * done);
        // The cap at 0.99 keeps `end` itself for the moment the child has exited.
        set_progress(start + (end - start) * std::min(done, 0.99));
    }
}

std::vector<std::string> InstallRun::child_args() const {
    if (m_settings.quiet)
        return {HEALTH_CHECK_ARG};
    return {};
}

bool InstallRun::healthRecordWritten() const {
    // A file that cannot be read or is larger than MAX_HEALTH_FILE_BYTES counts as no record yet.
    const auto bytes = read_bounded(fsPath(m_settings.healthFile), MAX_HEALTH_FILE_BYTES);
    return bytes && health_record_matches(*bytes, m_settings.version, m_settings.nonce);
}

bool InstallRun::wait_healthy(platform::ChildProcess& child) {
    status("Starting launcher " + m_settings.version + "...");
    MonotonicClock& clock = *m_settings.clock;
    const auto began = clock.now();
    const auto deadline = began + m_settings.healthTimeout;
    while (clock.now() < deadline) {
        const double t = Seconds(clock.now() - began).count();
        // The progress eases from 80 towards 99. At t = 4 s it is 80 + 19 × 0.632, reported as 92.
        set_progress(80 + 19 * (1 - std::exp(-t / 4)));
        if (healthRecordWritten()) {
            set_progress(100);
            return true;
        }
        trace("health read");
        // A child that the system can no longer tell about counts as running:
        // the time-out then decides.
        const auto state = child.poll();
        // A poll that fails falls through to the pause, as the earlier comment says.
        if (state && state.value()) {
            // It may have written its record just before it ended.
            if (healthRecordWritten()) {
                set_progress(100);
                return true;
            }
            logLine(":LauncherUpdater: New launcher exited with " + std::to_string(*state.value()) +
                    " before reporting healthy");
            return false;
        }
        clock.sleepFor(m_settings.healthPause);
    }
    logLine(":LauncherUpdater: New launcher did not report healthy in time");
    return false;
}

std::uint64_t InstallRun::tree_size(const std::string& path) {
    return platform::treeSize(fsPath(path));
}

void InstallRun::stop(platform::ChildProcess& child) {
    const auto state = child.poll();
    // A child that has already ended, or that cannot be polled, is left alone.
    if (!state || state.value())
        return;
    child.kill();
    // After STOP_WAIT this returns whether or not the killed child has ended.
    const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = child.poll();
        if (!now || now.value())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace launcher::updater
