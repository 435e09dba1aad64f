// Times whole patch runs of the velmora-patchrun harness against standard
// tools doing the same work on the same synthetic game, in the same run,
// and prints the ratios:
//   1. repair with a cold hash cache, ~1 GiB in ~1,000 files, against
//      `openssl dgst -sha256` over the same files (throughput, >= 0.8x);
//   2. download, unpack and verify from the loopback service, ~256 MiB in 16
//      .bz2 files, against `curl | bzip2 -dc | sha256sum` (time, <= 1.15x),
//      and what flushing the game files to disk costs of it;
//   3. a warm run with nothing to do over 10,000 files, against
//      `git diff-files` after `git update-index --refresh` (time, <= 8x),
//      reading no byte of the game files;
//   4. the same over 100,000 files: linear in time (per file at most 1.3x
//      the time per file of 10,000); the ratio to `git diff-files` is
//      printed for reference;
//   5. the harness's peak memory above its idle size (< 64 MiB), from the
//      child's own VmHWM, read while it runs.
// Every time is the best of --rounds runs with warm page caches. The exit
// status is 1 when a target is missed. Run on demand (bench/README.md):
//   ninja -C build bench_patcher && build/bench/bench_patcher [--scale N]
//       [--rounds N] [--only repair|download|warm] [--harness PATH]

#include "launcher/patcher/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <httplib.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using launcher::test::TempDir;
using launcher::test::TestCa;

// The download server: HTTPS on 127.0.0.1 like the tests' loopback service,
// but sending without Nagle's delay as production servers do, so that no
// request waits for a delayed acknowledgement.
class BenchServer {
public:
    explicit BenchServer(const launcher::test::TestLeaf& leaf)
        : m_server(leaf.certPem.c_str(), leaf.keyPem.c_str()) {
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(100000);
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::function<void(httplib::Response&)> route;
            {
                const std::lock_guard lock(m_mutex);
                const auto found = m_routes.find(request.path);
                if (found != m_routes.end())
                    route = found->second;
            }
            if (route)
                route(response);
            else
                response.status = 404;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Connections wait in the listening socket until the loop runs.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~BenchServer() {
        m_server.stop();
        m_thread.join();
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    int port() const { return m_port; }
    void text(const std::string& path, std::string body) {
        const std::lock_guard lock(m_mutex);
        m_routes[path] = [body = std::move(body)](httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        };
    }
    // Serves a file from disk in 64 KiB blocks.
    void file(const std::string& path, const fs::path& file) {
        const std::lock_guard lock(m_mutex);
        m_routes[path] = [name = file.string()](httplib::Response& response) {
            auto in = std::make_shared<std::ifstream>(name, std::ios::binary);
            response.set_content_provider(
                static_cast<std::size_t>(fs::file_size(name)), "application/octet-stream",
                [in](std::size_t, std::size_t length, httplib::DataSink& sink) {
                    std::vector<char> buffer(std::min<std::size_t>(length, 65536));
                    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    sink.write(buffer.data(), static_cast<std::size_t>(in->gcount()));
                    return true;
                });
        };
    }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::function<void(httplib::Response&)>> m_routes;
    int m_port = 0;
};

// One finished child: its wall time, peak resident size and bytes read.
struct Measured {
    double seconds = 0;
    long maxRssKb = 0;
    std::uint64_t readBytes = 0;
    int status = -1;
};

// A number of /proc/<pid>/<file> after `key`; 0 when there is none.
std::uint64_t procValue(pid_t pid, const char* file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string word;
    std::uint64_t value = 0;
    while (in >> word) {
        if (word == key && in >> value)
            return value;
    }
    return 0;
}

// Runs a program (no shell unless it is one) with its output discarded.
Measured run(const std::vector<std::string>& argv, const std::string& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    Measured result;
    pid_t pid = -1;
    const auto start = Clock::now();
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(error));
        std::exit(2);
    }
    // The peak is the child's own high-water mark, read while it runs: the
    // resource usage that wait reports carries this process's peak across
    // the child's exec, and an ended child has no memory left to ask about.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            break;
        result.maxRssKb =
            std::max<long>(result.maxRssKb, static_cast<long>(procValue(pid, "status", "VmHWM:")));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.readBytes = procValue(pid, "io", "rchar:");
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The best of `rounds` runs; every run must succeed.
Measured best(int rounds, const std::function<Measured()>& once, const char* what) {
    Measured fastest;
    fastest.seconds = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const Measured m = once();
        if (m.status != 0) {
            std::fprintf(stderr, "%s failed with status %d\n", what, m.status);
            std::exit(2);
        }
        if (m.seconds < fastest.seconds)
            fastest = m;
        fastest.maxRssKb = std::max(fastest.maxRssKb, m.maxRssKb);
    }
    return fastest;
}

std::string hexDigest(std::string_view data) {
    launcher::patcher::Sha256 digest;
    digest.update(data);
    return digest.hexDigest();
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that compress poorly, like packed game data.
std::string noise(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

// Text-like bytes that bzip2 packs about four to one.
std::string words(std::size_t size, std::mt19937_64& random) {
    static const char* const vocabulary[] = {
        "harbour", "lantern", "velvet", "quarry", "meadow",  "cinder", "orchard", "tide",
        "granite", "whisper", "falcon", "ember",  "thistle", "copper", "hollow",  "drift",
        "marble",  "saffron", "raven",  "timber", "glacier", "moss",   "beacon",  "fern"};
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += vocabulary[random() % 24];
        text += (random() % 11 == 0) ? '\n' : ' ';
        if (random() % 7 == 0)
            text += std::to_string(random() % 100000);
    }
    text.resize(size);
    return text;
}

class Bench {
public:
    explicit Bench(int scale, int rounds, std::string harness)
        : m_scale(scale),
          m_rounds(rounds),
          m_server(m_ca.issue({"127.0.0.1", "localhost"})),
          m_patchrun(std::move(harness)) {
        m_server.text("/releases/feed/", R"([{"version": "v1"}])");
    }

    int runAll(const std::string& only) {
        // The memory figures are the child's own: a tiny program shows it.
        const Measured tiny = best(
            1, [] { return run({"/bin/true"}); }, "/bin/true");
        std::printf("/bin/true: %.1f MiB peak resident (this process: %.1f MiB)\n",
                    tiny.maxRssKb / 1024.0, procValue(::getpid(), "status", "VmHWM:") / 1024.0);
        const Measured idle = idleRun();
        std::printf("harness idle: %.1f MiB peak resident, %.3f s\n", idle.maxRssKb / 1024.0,
                    idle.seconds);
        bool ok = true;
        if (only.empty() || only == "repair")
            ok = repairScenario(idle) && ok;
        if (only.empty() || only == "download")
            ok = downloadScenario(idle) && ok;
        if (!only.empty() && only != "warm") {
            std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
            return ok ? 0 : 1;
        }
        const Warm small = warmScenario(idle, 10000 / m_scale, true);
        const Warm large = warmScenario(idle, 100000 / m_scale, false);
        const double growth = large.perFile / small.perFile;
        std::printf(
            "%-48s %.1f us per file at %d files, %.1f us at %d: %.2fx (target <= 1.30x) %s\n",
            "warm run, time per file", small.perFile * 1e6, 10000 / m_scale, large.perFile * 1e6,
            100000 / m_scale, growth, growth <= 1.3 ? "ok" : "MISSED");
        ok = small.ok && large.ok && growth <= 1.3 && ok;
        std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
        return ok ? 0 : 1;
    }

private:
    std::vector<std::string> harness(const fs::path& game, bool repair = false) const {
        std::vector<std::string> argv = {m_patchrun,
                                         "--game-dir",
                                         game.string(),
                                         "--server",
                                         "127.0.0.1:" + std::to_string(m_server.port()),
                                         "--ca-file",
                                         m_ca.certPath().string()};
        if (repair)
            argv.push_back("--repair");
        return argv;
    }
    void serveManifest(const json& files) {
        m_server.text("/linux2/patcher.json",
                      json{{"server-version", "1"}, {"files", files}}.dump());
    }
    // Without a target the ratio is printed for reference.
    static void report(const char* name, double ours, double theirs, double ratio,
                       const char* target, bool met) {
        std::printf("%-48s ours %8.3f s  standard %8.3f s  ratio %5.2fx  ", name, ours, theirs,
                    ratio);
        if (target)
            std::printf("(target %s) %s\n", target, met ? "ok" : "MISSED");
        else
            std::printf("(for reference)\n");
    }
    bool memory(const char* name, const Measured& m, const Measured& idle) const {
        const double above = (m.maxRssKb - idle.maxRssKb) / 1024.0;
        std::printf("%-48s peak %.1f MiB, %.1f MiB above idle (target < 64) %s\n", name,
                    m.maxRssKb / 1024.0, above, above < 64 ? "ok" : "MISSED");
        return above < 64;
    }

    Measured idleRun() {
        TempDir game;
        serveManifest(json::object());
        return best(
            m_rounds, [&] { return run(harness(game.path())); }, "idle run");
    }

    bool repairScenario(const Measured& idle) {
        const int count = 1000 / m_scale;
        constexpr std::size_t SIZE = 1024 * 1024;
        TempDir game;
        std::mt19937_64 random(1);
        json files = json::object();
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string folder = "data" + std::to_string(i % 20);
            const std::string name = "chunk" + std::to_string(i) + ".bin";
            const std::string content = noise(SIZE, random);
            writeBytes(game / folder / name, content);
            files[folder + "/" + name] = {{"hash", hexDigest(content)}, {"path", folder}};
            paths.push_back((game / folder / name).string());
        }
        serveManifest(files);
        std::vector<std::string> openssl = {"/usr/bin/openssl", "dgst", "-sha256"};
        openssl.insert(openssl.end(), paths.begin(), paths.end());
        run(openssl);  // warms the page cache

        const Measured ours = best(
            m_rounds, [&] { return run(harness(game.path(), true)); }, "repair run");
        const Measured theirs = best(
            m_rounds, [&] { return run(openssl); }, "openssl dgst");
        const double ratio = theirs.seconds / ours.seconds;
        char name[64];
        std::snprintf(name, sizeof name, "repair, cold cache, %d x 1 MiB (throughput)", count);
        report(name, ours.seconds, theirs.seconds, ratio, ">= 0.80x", ratio >= 0.8);
        return memory("  memory", ours, idle) && ratio >= 0.8;
    }

    bool downloadScenario(const Measured& idle) {
        constexpr int COUNT = 16;
        const std::size_t size = std::size_t(16) * 1024 * 1024 / m_scale;
        TempDir served;
        std::mt19937_64 random(2);
        json files = json::object();
        std::vector<std::string> urls;
        for (int i = 0; i < COUNT; ++i) {
            const std::string name = "pack" + std::to_string(i) + ".bin";
            const std::string content = words(size, random);
            writeBytes(served / name, content);
            files[name] = {{"hash", hexDigest(content)}};
        }
        // bzip2 -9 on every file at once.
        std::vector<pid_t> pids;
        for (int i = 0; i < COUNT; ++i) {
            const std::string file = (served / ("pack" + std::to_string(i) + ".bin")).string();
            std::vector<char*> args = {const_cast<char*>("/usr/bin/bzip2"),
                                       const_cast<char*>("-9f"), const_cast<char*>(file.c_str()),
                                       nullptr};
            pid_t pid = -1;
            posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
            pids.push_back(pid);
        }
        for (const pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::uint64_t packed = 0;
        for (int i = 0; i < COUNT; ++i) {
            const std::string name = "pack" + std::to_string(i) + ".bin.bz2";
            m_server.file("/linux2/" + name, served / name);
            packed += fs::file_size(served / name);
            urls.push_back("https://127.0.0.1:" + std::to_string(m_server.port()) + "/linux2/" +
                           name);
        }
        serveManifest(files);

        std::vector<std::string> pipeline = {
            "/bin/sh", "-c",
            "for u in \"$@\"; do curl -sS --fail --cacert \"$CA\" \"$u\" | bzip2 -dc | sha256sum; "
            "done",
            "sh"};
        pipeline.insert(pipeline.end(), urls.begin(), urls.end());
        ::setenv("CA", m_ca.certPath().string().c_str(), 1);

        Measured ours;
        ours.seconds = 1e300;
        std::unique_ptr<TempDir> game;
        for (int i = 0; i < m_rounds; ++i) {
            game = std::make_unique<TempDir>();
            const Measured m = run(harness(game->path()));
            if (m.status != 0) {
                std::fprintf(stderr, "download run failed with status %d\n", m.status);
                std::exit(2);
            }
            if (m.seconds < ours.seconds)
                ours = m;
            ours.maxRssKb = std::max(ours.maxRssKb, m.maxRssKb);
        }
        const Measured theirs = best(
            m_rounds, [&] { return run(pipeline); }, "curl | bzip2");
        const double ratio = ours.seconds / theirs.seconds;
        char name[96];
        std::snprintf(name, sizeof name, "download+unpack+verify, 16 x %zu MiB (%.0f MiB .bz2)",
                      size >> 20, packed / 1048576.0);
        report(name, ours.seconds, theirs.seconds, ratio, "<= 1.15x", ratio <= 1.15);
        syncCost(game->path(), ours.seconds);
        return memory("  memory", ours, idle) && ratio <= 1.15;
    }

    // What putting the downloaded game files on the disk before they
    // replace the old ones costs: the same bytes written with and without
    // fsync, beside the run's time.
    void syncCost(const fs::path& game, double runSeconds) const {
        std::vector<std::string> contents;
        std::uint64_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(game)) {
            if (entry.path().extension() == ".bin") {
                contents.push_back(launcher::test::readFile(entry.path()));
                bytes += contents.back().size();
            }
        }
        const auto writeAll = [&](bool flush) {
            TempDir folder;
            const auto start = Clock::now();
            for (std::size_t i = 0; i < contents.size(); ++i) {
                const std::string path = (folder / ("f" + std::to_string(i))).string();
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, contents[i].data(), contents[i].size()) < 0 ||
                    (flush && ::fsync(fd) != 0)) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    std::exit(2);
                }
                ::close(fd);
            }
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        double plain = 1e300;
        double flushed = 1e300;
        for (int i = 0; i < m_rounds; ++i) {
            plain = std::min(plain, writeAll(false));
            flushed = std::min(flushed, writeAll(true));
        }
        std::printf(
            "  fsync of %zu game files (%.0f MiB): %.3f s more than without (%.0f%% of the "
            "run)\n",
            contents.size(), bytes / 1048576.0, flushed - plain,
            100 * (flushed - plain) / runSeconds);
    }

    struct Warm {
        bool ok = false;
        double perFile = 0;  // seconds
    };

    // `ratioTarget`: whether the time is held to 8x `git diff-files`.
    Warm warmScenario(const Measured& idle, int count, bool ratioTarget) {
        constexpr std::size_t SIZE = 2 * 1024;
        TempDir game;
        std::mt19937_64 random(3);
        json files = json::object();
        for (int i = 0; i < count; ++i) {
            // A hundred files a folder, at every size of game.
            const std::string folder = "assets/set" + std::to_string(i / 100);
            const std::string name = "item" + std::to_string(i) + ".dat";
            const std::string content = noise(SIZE, random);
            writeBytes(game / folder / name, content);
            files[folder + "/" + name] = {{"hash", hexDigest(content)}, {"path", folder}};
        }
        serveManifest(files);
        // The first run fills the hash cache.
        if (run(harness(game.path())).status != 0) {
            std::fprintf(stderr, "the first warm-up run failed\n");
            std::exit(2);
        }
        const Measured ours = best(
            m_rounds, [&] { return run(harness(game.path())); }, "warm run");

        const std::string git = "/usr/bin/git";
        const std::string dir = game.path().string();
        run({git, "-C", dir, "init", "-q"});
        run({git, "-C", dir, "add", "-A"});
        run({git, "-C", dir, "update-index", "--refresh"});
        const Measured theirs = best(
            m_rounds,
            [&] {
                return run({git, "-C", dir, "diff-files"});
            },
            "git diff-files");
        const double ratio = ours.seconds / theirs.seconds;
        char name[64];
        std::snprintf(name, sizeof name, "warm run, nothing to do, %d files", count);
        const bool ratioOk = !ratioTarget || ratio <= 8.0;
        report(name, ours.seconds, theirs.seconds, ratio, ratioTarget ? "<= 8x" : nullptr, ratioOk);
        const double gameBytes = double(count) * SIZE;
        const bool noReads = double(ours.readBytes) < gameBytes / 10;
        std::printf("  bytes read by the harness: %.1f MiB (game files: %.1f MiB) %s\n",
                    ours.readBytes / 1048576.0, gameBytes / 1048576.0,
                    noReads ? "ok" : "READ GAME FILES");
        const bool memoryOk = memory("  memory", ours, idle);
        return {memoryOk && ratioOk && noReads, ours.seconds / count};
    }

    const int m_scale;
    const int m_rounds;
    TestCa m_ca;
    BenchServer m_server;
    const std::string m_patchrun;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int scale = 1;
    int rounds = 3;
    // Another build of the harness, to compare with.
    std::string harness = PATCHRUN_PATH;
    std::string only;  // "repair", "download" or "warm": that scenario alone
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scale")
            scale = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--harness")
            harness = argv[i + 1];
        else if (option == "--only")
            only = argv[i + 1];
    }
    std::printf("velmora-patchrun against standard tools (scale 1/%d, best of %d)\n", scale,
                rounds);
    std::printf("harness: %s\n", harness.c_str());
    Bench bench(scale, rounds, harness);
    return bench.runAll(only);
}
