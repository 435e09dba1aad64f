/*
 * Helpers for patcher tests: bzip2 compression, hashing and bsdiff patches through external
 * libraries and tools, a capture of standard output and error, and a pair of loopback HTTPS
 * servers with the services that point a patch run at them. A recorder turns a patcher thread's
 * signals into text. CapturedOutput swaps the process-wide standard streams for two sinks while it
 * lives, and both sinks share one mutex and one combined string. A RunRecorder is connected to the
 * thread before it starts, and runToEnd then starts the thread and waits for the recorder's
 * finished flag.
 */
#include "tests/patcher/PatchTestSupport.h"

#include "launcher/platform/Spawn.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace launcher::test {

std::string bz2(std::string_view data) {
    // The buffer leaves room for input that does not compress: its size plus 1% plus 1024 bytes,
    // so 5000 bytes of input give 6074.
    std::string out(data.size() + data.size() / 100 + 1024, '\0');
    // length goes in as the capacity and comes back as the compressed size, which the resize then
    // keeps.
    auto length = static_cast<unsigned int>(out.size());
    // Block size 9 is the largest; verbosity 0 prints nothing, and work factor 0 selects the
    // library default.
    const int code = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                              static_cast<unsigned int>(data.size()), 9, 0, 0);
    if (code != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(length);
    return out;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Each digest byte gives two hex digits, high nibble first, so 0xAB becomes "ab". A SHA-256
    // digest yields 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline drops each '\n' and yields no empty last element after a trailing newline, so
    // "a\nb\n" gives two lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

}  // namespace

// One sink per standard stream. Each write is appended to the sink's own text and to the shared
// combined string under the shared mutex, so the combined string keeps the interleaving of both
// streams. The text is then passed on to the real FILE.
class CapturedOutput::Sink final : public OutputStream {
public:
    explicit Sink(std::FILE* real, std::mutex& mutex, std::string& all)
        : m_real(real), m_mutex(mutex), m_all(all) {}
    void write(std::string_view text) override {
        const std::lock_guard lock(m_mutex);
        m_text.append(text);
        m_all.append(text);
        std::fwrite(text.data(), 1, text.size(), m_real);
    }
    // Only the real stream is flushed, because write has already stored the captured text.
    void flush() override { std::fflush(m_real); }
    std::string text() const {
        const std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::FILE* m_real;
    std::mutex& m_mutex;
    std::string& m_all;
    std::string m_text;
};

// m_mutex and m_all are declared before m_out and m_err, so they exist when the sinks take
// references to them.
CapturedOutput::CapturedOutput()
    : m_out(std::make_unique<Sink>(stdout, m_mutex, m_all)),
      m_err(std::make_unique<Sink>(stderr, m_mutex, m_all)) {
    setStandardStreams(m_out.get(), m_err.get());
}

CapturedOutput::~CapturedOutput() {
    setStandardStreams(nullptr, nullptr);
}

std::vector<std::string> CapturedOutput::lines() const {
    return splitLines(m_out->text());
}

std::vector<std::string> CapturedOutput::errorLines() const {
    return splitLines(m_err->text());
}

// Takes the same mutex the sinks write under, so the copy never sees a half-appended write.
std::string CapturedOutput::all() const {
    const std::lock_guard lock(m_mutex);
    return m_all;
}

// Compares whole standard-output lines, so a line with extra text after the match is not counted.
int CapturedOutput::count(std::string_view line) const {
    int found = 0;
    for (const auto& each : lines()) {
        if (each == line)
            ++found;
    }
    return found;
}

std::vector<std::string> CapturedOutput::startingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& each : lines()) {
        // rfind starting at position 0 can only match at the start, which makes this a prefix
        // test.
        if (each.rfind(prefix, 0) == 0)
            found.push_back(each);
    }
    return found;
}

DownloadServer::DownloadServer()
    : m_server(std::make_unique<LoopbackServer>(m_ca.issue({"127.0.0.1", "localhost"}))),
      m_api(std::make_unique<LoopbackServer>(m_ca.issue({"127.0.0.1", "localhost"}))) {}

std::string DownloadServer::feedUrl() const {
    return m_api->url("/releases/feed/");
}

std::string DownloadServer::host() const {
    return "127.0.0.1:" + std::to_string(m_server->port());
}

std::string DownloadServer::url(std::string_view path) const {
    return m_server->url(path);
}

// Trust is pinned to the test CA for every URL, and the release feed points at the API server. The
// Apple-silicon answer is fixed when this is called.
patcher::PatcherServices DownloadServer::services(Platform platform, bool appleSilicon) const {
    patcher::PatcherServices services;
    services.downloadHost = host();
    const std::string ca = caPath();
    // The CA path is captured by value, so the lambda does not depend on this DownloadServer
    // staying alive.
    services.trust = [ca](std::string_view) { return net::TlsTrust::only(ca); };
    services.releaseFeedUrl = feedUrl();
    services.platform = platform;
    services.appleSilicon = [appleSilicon] { return appleSilicon; };
    return services;
}

void DownloadServer::serveCompressed(const std::string& path, std::string_view content) {
    // Only the ".bz2" path is answered; the plain path is left unanswered.
    m_server->reply(path + ".bz2", 200, bz2(content));
}

std::string bsdiffPatch(std::string_view from, std::string_view to) {
    TempDir dir;
    const auto oldFile = dir.write("old", from);
    const auto newFile = dir.write("new", to);
    const auto patchFile = dir / "patch";
    // Runs bsdiff on two temporary files. A process that fails to start and a non-zero exit both
    // throw.
    const auto code = platform::runProcess(
        {"/usr/bin/bsdiff", oldFile.string(), newFile.string(), patchFile.string()});
    if (!code || code.value() != 0)
        throw std::runtime_error("bsdiff failed");
    return readFile(patchFile);
}

std::filesystem::path installPatchTool(const std::filesystem::path& game, Platform platform,
                                       const std::string& body,
                                       const std::filesystem::path& argumentLog) {
    std::string script = "#!/bin/sh\n";
    if (!argumentLog.empty())
        script += "printf '%s\\n' \"$0\" \"$@\" -- >> '" + argumentLog.string() + "'\n";
    // An empty body selects the default bspatch script.
    script += body.empty() ? BSPATCH_TOOL : body;
    const auto tool = game / (platform == Platform::Windows ? "patcher.exe" : "patcher");
    writeFile(tool, script);
    // This replaces the whole mode: the owner may read, write and run the tool, and the group may
    // read and run it.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return tool;
}

// m_context receives every connection, so the lambdas run on the thread that owns the recorder.
// They are disconnected when the recorder is destroyed.
RunRecorder::RunRecorder(patcher::LauncherPatcherThread& thread) {
    using T = patcher::LauncherPatcherThread;
    const auto add = [this](std::string event) { m_events.push_back(std::move(event)); };
    const auto yes = [](bool value) { return std::string(value ? "true" : "false"); };
    QObject::connect(&thread, &T::progressUpdate, &m_context,
                     [add](int value) { add("progressUpdate " + std::to_string(value)); });
    QObject::connect(&thread, &T::progressVisible, &m_context,
                     [add, yes](bool value) { add("progressVisible " + yes(value)); });
    QObject::connect(&thread, &T::statusUpdate, &m_context,
                     [add](const QString& text) { add("statusUpdate " + text.toStdString()); });
    QObject::connect(&thread, &T::serverVersion, &m_context,
                     [add](const QString& text) { add("serverVersion " + text.toStdString()); });
    QObject::connect(&thread, &T::showRelease, &m_context,
                     [add, yes](bool value) { add("showRelease " + yes(value)); });
    QObject::connect(&thread, &T::playButtonEnabled, &m_context,
                     [add, yes](bool value) { add("playButtonEnabled " + yes(value)); });
    // Entries come in the map's key order and are joined with commas, e.g. "manifestLoaded
    // a=1,b=2".
    QObject::connect(&thread, &T::manifestLoaded, &m_context, [add](const QVariantMap& info) {
        QStringList parts;
        for (auto it = info.begin(); it != info.end(); ++it)
            parts << it.key() + "=" + it.value().toString();
        add("manifestLoaded " + parts.join(",").toStdString());
    });
    QObject::connect(&thread, &T::patchFinished, &m_context,
                     [add, yes](bool value) { add("patchFinished " + yes(value)); });
    // The thread's end is kept as a flag, not as an event line.
    QObject::connect(&thread, &QThread::finished, &m_context, [this] { m_finished = true; });
}

std::vector<std::string> RunRecorder::statuses() const {
    std::vector<std::string> found;
    for (const auto& event : m_events) {
        if (event.rfind("statusUpdate ", 0) == 0)
            found.push_back(event.substr(13));
    }
    return found;
}

bool RunRecorder::contains(std::string_view event) const {
    for (const auto& each : m_events) {
        if (each == event)
            return true;
    }
    return false;
}

bool runToEnd(patcher::LauncherPatcherThread& thread, RunRecorder& recorder,
              std::chrono::milliseconds timeout) {
    thread.start();
    // Runs the event loop until the finished signal has been delivered, then joins the thread for
    // up to 60 s. The && skips the join when the wait timed out.
    return waitUntil([&] { return recorder.finished(); }, timeout) && thread.wait(60000);
}

}  // namespace launcher::test
