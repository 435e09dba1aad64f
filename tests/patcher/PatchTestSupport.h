#pragma once

#include "launcher/globals/Log.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/patcher/PatcherServices.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCa.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

// bzip2 of `data` (one stream), made with libbz2.
std::string bz2(std::string_view data);
// SHA-256 of `data` as lower-case hex.
std::string sha256Hex(std::string_view data);
// Bytes that differ from position to position.
std::string pattern(std::size_t size, unsigned seed = 1);

// Everything the process writes to standard output and standard error
// while the object lives; also passed on to the real streams.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<std::string> lines() const;       // standard output, by line
    std::vector<std::string> errorLines() const;  // standard error, by line
    std::string all() const;                      // both, as written
    // How many standard-output lines are exactly `line`.
    int count(std::string_view line) const;
    // The standard-output lines that begin with `prefix`.
    std::vector<std::string> startingWith(std::string_view prefix) const;

private:
    class Sink;
    mutable std::mutex m_mutex;
    std::string m_all;
    std::unique_ptr<Sink> m_out;
    std::unique_ptr<Sink> m_err;
};

// The download server of a test: HTTPS on 127.0.0.1 with a certificate of
// a test CA, and the services that point a patch run at it. A second HTTPS
// service of the same CA stands for the API host with the release feed at
// "/releases/feed/" (unanswered: 404).
class DownloadServer {
public:
    DownloadServer();

    LoopbackServer& http() const { return *m_server; }
    LoopbackServer& api() const { return *m_api; }
    std::string feedUrl() const;
    std::string host() const;  // "127.0.0.1:<port>"
    std::string url(std::string_view path) const;
    patcher::PatcherServices services(Platform platform = Platform::Linux,
                                      bool appleSilicon = false) const;
    std::string caPath() const { return m_ca.certPath().string(); }

    // Serves `content` bzip2-compressed at `path` + ".bz2".
    void serveCompressed(const std::string& path, std::string_view content);

private:
    TestCa m_ca;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<LoopbackServer> m_api;
};

// A bsdiff patch that turns `from` into `to`, made with Debian's bsdiff.
std::string bsdiffPatch(std::string_view from, std::string_view to);

// Writes the binary-patch tool into a game folder ("patcher", or
// "patcher.exe" for Windows runs): a shell script that, unless `body` says
// otherwise, applies a bsdiff patch with bspatch through "<target>.part".
// Every start appends its arguments, one per line and then a line "--",
// to `argumentLog` when that is given.
std::filesystem::path installPatchTool(const std::filesystem::path& game,
                                       Platform platform = Platform::Linux,
                                       const std::string& body = {},
                                       const std::filesystem::path& argumentLog = {});

// The body of installPatchTool's default script.
inline constexpr const char* BSPATCH_TOOL =
    "[ $# -eq 2 ] || exit 64\n"
    "bspatch \"$2\" \"$2.part\" \"$1\" || exit 1\n"
    "exec mv -f \"$2.part\" \"$2\"\n";

// The signals of one patcher thread, in the order in which they reached the
// GUI thread, as lines such as "statusUpdate Obtaining version info...".
class RunRecorder {
public:
    explicit RunRecorder(patcher::LauncherPatcherThread& thread);

    const std::vector<std::string>& events() const { return m_events; }
    std::vector<std::string> statuses() const;
    bool finished() const { return m_finished; }
    bool contains(std::string_view event) const;

private:
    QObject m_context;
    std::vector<std::string> m_events;
    bool m_finished = false;
};

// Starts the thread and waits (running the event loop) until it has ended
// and its last signal arrived; false on time-out.
bool runToEnd(patcher::LauncherPatcherThread& thread, RunRecorder& recorder,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace launcher::test
