// How the wine tests run: wine-run.sh, the runner of the Win32 unit tests
// (a test that fails must say why in its output, and its status must be the
// program's), and the one wineserver of the run that the fixture starts.
// Every wine64 starts without address randomisation, and a server whose run
// was interrupted ends by itself.
#include "tests/startup/ChildProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using launcher::test::ChildOptions;
using launcher::test::ChildResult;
using launcher::test::runChild;
namespace fs = std::filesystem;

namespace {

const fs::path PROGRAMS = fs::path(WINDOWS_BUILD_DIR) / "tests/startup";
const std::string SILENT = "printed nothing";

struct Outcome {
    ChildResult child;
    // What CTest shows of the test: both streams.
    std::string output() const { return child.out + child.err; }
};

Outcome wineRun(const std::vector<std::string>& program, const std::string& wine64 = WINE64) {
    ChildOptions options;
    options.argv = {"/bin/sh", WINE_RUN, WINE_PREFIX, wine64};
    options.argv.insert(options.argv.end(), program.begin(), program.end());
    options.workingDir = PROGRAMS;
    options.timeout = std::chrono::seconds(120);
    Outcome run{runChild(options)};
    EXPECT_FALSE(run.child.timedOut) << run.output();
    return run;
}

// A process of this system that runs with the test prefix.
struct PrefixProcess {
    std::string pid;
    std::string name;
    std::vector<std::string> streams;  // what its standard streams are
    std::string personality;           // /proc/<pid>/personality, in hex
    bool isServer() const { return name.starts_with("wineserver"); }
};

bool randomisesAddresses(const std::string& personality) {
    return (std::stoul(personality, nullptr, 16) & ADDR_NO_RANDOMIZE) == 0;
}

std::string readProcFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(1 << 20, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Every live process whose environment names the prefix: the server and
// wine's own programs of the session.
std::vector<PrefixProcess> prefixProcesses(const std::string& prefix = WINE_PREFIX) {
    const std::string wanted = "WINEPREFIX=" + prefix;
    std::vector<PrefixProcess> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::string environment = readProcFile(entry.path() / "environ");
        if ((std::string(1, '\0') + environment).find('\0' + wanted + '\0') == std::string::npos)
            continue;
        PrefixProcess process{pid,
                              readProcFile(entry.path() / "comm"),
                              {},
                              readProcFile(entry.path() / "personality")};
        if (!process.name.empty() && process.name.back() == '\n')
            process.name.pop_back();
        for (const char* stream : {"0", "1", "2"})
            process.streams.push_back(
                fs::read_symlink(entry.path() / "fd" / stream, error).string());
        result.push_back(process);
    }
    return result;
}

std::vector<std::string> serverIds(const std::vector<PrefixProcess>& processes) {
    std::vector<std::string> ids;
    for (const PrefixProcess& process : processes)
        if (process.isServer())
            ids.push_back(process.pid);
    return ids;
}

// Watches processes that are not our children until they have ended.
class EndWatch {
public:
    explicit EndWatch(const std::vector<PrefixProcess>& processes) {
        for (const PrefixProcess& process : processes) {
            // By number: glibc's pidfd_open lacks C linkage in its header.
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(process.pid), 0));
            if (fd >= 0) {
                m_pidfds.push_back({fd, POLLIN, 0});
                m_names.push_back(process.name + " " + process.pid);
            } else if (errno != ESRCH) {  // ESRCH: it has ended already
                ADD_FAILURE() << "cannot watch " << process.pid << ": " << std::strerror(errno);
            }
        }
    }
    ~EndWatch() {
        for (const pollfd& pidfd : m_pidfds)
            ::close(pidfd.fd);
    }
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;

    // Waits until all have ended or the deadline has passed; returns those
    // still running then.
    std::vector<std::string> runningAt(std::chrono::steady_clock::time_point deadline) {
        while (!m_pidfds.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (::poll(m_pidfds.data(), m_pidfds.size(), static_cast<int>(left.count())) < 0 &&
                errno != EINTR) {
                ADD_FAILURE() << "poll: " << std::strerror(errno);
                break;
            }
            for (std::size_t i = m_pidfds.size(); i-- > 0;) {
                if (m_pidfds[i].revents != 0) {
                    ::close(m_pidfds[i].fd);
                    m_pidfds.erase(m_pidfds.begin() + static_cast<std::ptrdiff_t>(i));
                    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        return m_names;
    }

private:
    std::vector<pollfd> m_pidfds;
    std::vector<std::string> m_names;  // of each watched process
};

// WinePrefix.cmake for the abandoned test's own prefix, as CTest runs it.
ChildResult prefixScript(const std::vector<std::string>& definitions) {
    ChildOptions options;
    options.argv = {CMAKE_COMMAND, "-DWINESERVER=" WINESERVER, "-DPREFIX=" ABANDONED_PREFIX};
    options.argv.insert(options.argv.end(), definitions.begin(), definitions.end());
    options.argv.insert(options.argv.end(), {"-P", WINE_PREFIX_SCRIPT});
    // The first run makes the prefix.
    options.timeout = std::chrono::seconds(280);
    const ChildResult result = runChild(options);
    EXPECT_FALSE(result.timedOut) << result.out << result.err;
    return result;
}

}  // namespace

TEST(WineSession, OneServerOutlivesEachProgramAndHoldsNoTestsOutput) {
    const std::vector<std::string> before = serverIds(prefixProcesses());
    ASSERT_EQ(before.size(), 1u) << "the fixture startup_wine_prefix starts one wineserver";

    const Outcome run = wineRun({(PROGRAMS / "exit_with.exe").string(), "0", "told"});
    ASSERT_EQ(run.child.exitCode, 0) << run.output();

    const std::vector<PrefixProcess> after = prefixProcesses();
    EXPECT_EQ(serverIds(after), before);
    // A pipe that a lasting process held would keep CTest waiting on a test.
    for (const PrefixProcess& process : after) {
        SCOPED_TRACE(process.name + " " + process.pid);
        for (const std::string& stream : process.streams) {
            EXPECT_FALSE(stream.starts_with("pipe:")) << stream;
            EXPECT_FALSE(stream.starts_with("socket:")) << stream;
        }
        if (process.isServer()) {
            EXPECT_EQ(process.streams[2], std::string(WINE_PREFIX) + "-server.log");
        }
    }
}

TEST(WineRun, AProgramWhoseLibraryIsMissingFailsNamingTheLibrary) {
    ASSERT_FALSE(fs::exists(PROGRAMS / "absent_dep.dll"));
    ASSERT_TRUE(fs::exists(PROGRAMS / "absent/absent_dep.dll"));

    const Outcome run = wineRun({(PROGRAMS / "needs_absent.exe").string()});

    EXPECT_NE(run.child.exitCode, 0) << run.output();
    EXPECT_NE(run.output().find("absent_dep.dll"), std::string::npos) << run.output();
}

TEST(WineRun, EndsWithTheProgramsStatusAndGivesItWhenNothingWasPrinted) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string printed;  // empty: the program prints nothing
    };
    const std::vector<Case> cases = {
        {{"3"}, 3, ""},
        {{"0"}, 0, ""},
        {{"4", "told"}, 4, "told"},
        {{"0", "told"}, 0, "told"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> program = {(PROGRAMS / "exit_with.exe").string()};
        program.insert(program.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE("exit_with " + c.arguments.front() + " " + c.printed);

        const Outcome run = wineRun(program);

        EXPECT_EQ(run.child.exitCode, c.status) << run.output();
        if (c.printed.empty()) {
            const std::string line = "exit_with.exe " + SILENT + "; " + WINE64 +
                                     " ended with status " + std::to_string(c.status) + "\n";
            EXPECT_NE(run.child.err.find(line), std::string::npos) << run.output();
        } else {
            EXPECT_NE(run.child.out.find(c.printed + "\r\n"), std::string::npos) << run.output();
            EXPECT_EQ(run.output().find(SILENT), std::string::npos) << run.output();
        }
    }
}

TEST(WineRun, StartsWine64WithoutAddressRandomisation) {
    // A stand-in for wine64 that prints its own personality.
    const Outcome run = wineRun({"/proc/self/personality"}, "/bin/cat");

    ASSERT_EQ(run.child.exitCode, 0) << run.output();
    EXPECT_FALSE(randomisesAddresses(run.child.out)) << run.output();
}

TEST(WineSession, TheServerAndItsProgramsRunWithoutAddressRandomisation) {
    const std::vector<PrefixProcess> processes = prefixProcesses();
    ASSERT_EQ(serverIds(processes).size(), 1u) << "the fixture startup_wine_prefix starts one";
    ASSERT_GT(processes.size(), 1u) << "the fixture's wineboot starts the session's programs";

    for (const PrefixProcess& process : processes)
        EXPECT_FALSE(randomisesAddresses(process.personality))
            << process.name << " " << process.pid << ": " << process.personality;
}

TEST(WineSession, AServerLeftWithoutItsEndGoesAfterItsIdleTime) {
    constexpr std::chrono::seconds IDLE{10};
    // For the server's shutdown and its programs' ends on a busy machine.
    constexpr std::chrono::seconds MARGIN{60};
    struct EndAtLast {
        ~EndAtLast() { prefixScript({"-DACTION=end"}); }
    } endAtLast;

    const ChildResult started =
        prefixScript({"-DWINE64=" WINE64, "-DSETARCH=" SETARCH, "-DICU_STUB=" ICU_STUB,
                      "-DSERVER_IDLE=" + std::to_string(IDLE.count())});
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    const auto deadline = std::chrono::steady_clock::now() + IDLE + MARGIN;

    // The run ends here, without startup_wine_server_end.
    const std::vector<PrefixProcess> left = prefixProcesses(ABANDONED_PREFIX);
    ASSERT_EQ(serverIds(left).size(), 1u) << "the server lasts while it is idle";
    EndWatch watch(left);
    EXPECT_EQ(watch.runningAt(deadline), std::vector<std::string>{});
}
