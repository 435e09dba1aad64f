// How the wine tests run: wine-run.sh, the runner of the Win32 unit tests
// (a test that fails must say why in its output, and its status must be the
// program's), and the one wineserver of the run that the fixture starts.
#include "tests/startup/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

Outcome wineRun(const std::vector<std::string>& program) {
    ChildOptions options;
    options.argv = {"/bin/sh", WINE_RUN, WINE_PREFIX, WINE64};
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
    bool isServer() const { return name.starts_with("wineserver"); }
};

std::string readProcFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(1 << 20, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Every live process whose environment names the test prefix: the server
// and wine's own programs of the session.
std::vector<PrefixProcess> prefixProcesses() {
    const std::string wanted = std::string("WINEPREFIX=") + WINE_PREFIX;
    std::vector<PrefixProcess> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::string environment = readProcFile(entry.path() / "environ");
        if ((std::string(1, '\0') + environment).find('\0' + wanted + '\0') == std::string::npos)
            continue;
        PrefixProcess process{pid, readProcFile(entry.path() / "comm"), {}};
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
