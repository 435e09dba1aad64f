// The support log, byte for byte, over real log folders; the description
// of exit codes on each system; and showing the file with a file manager
// of the test's own.
#include "launcher/platform/Spawn.h"
#include "launcher/play/CrashHelp.h"
#include "launcher/play/SupportBundle.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/PipedStandardInput.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace launcher::SupportBundle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// The separator line that opens and closes each log's header in the support log.
const std::string RULE(78, '=');
// The most taken from one log: 1 MiB, two to the 20th (not 1000000), set
// here rather than read from the code under test.
constexpr std::size_t LOG_LIMIT = 1048576;

// Each log section starts with a blank line, a rule, the log's path and another rule. `section`
// searches for exactly this.
std::string header(const std::string& path) {
    return "\n" + RULE + "\n" + path + "\n" + RULE + "\n";
}

// Every value and callback is fixed, so built files can be compared byte for byte. In `tm`,
// `tm_year` counts from 1900 and `tm_mon` from 0, so the time is 2024-05-01 13:45:02, the stamp in
// `STAMPED`.
Environment fixed(Platform platform = Platform::Linux) {
    Environment environment;
    environment.platform = platform;
    environment.launcherVersion = "1.7.21";
    environment.now = [] {
        std::tm time{};
        time.tm_year = 124;
        time.tm_mon = 4;
        time.tm_mday = 1;
        time.tm_hour = 13;
        time.tm_min = 45;
        time.tm_sec = 2;
        return time;
    };
    environment.systemText = [] { return std::string("TestOS 6.1 #1 SMP"); };
    environment.machine = [] { return std::string("x86_64"); };
    environment.macVersion = [] { return std::string("14.4.1"); };
    // Two outputs of adapter A, a device without a description, adapter B.
    environment.gpuNames = [] {
        return std::vector<std::string>{"Adapter A", "Adapter A", "", "Adapter B", "Adapter A"};
    };
    environment.windowsFolder = [] { return std::string("C:\\Windows"); };
    return environment;
}

// The file name built from the fixed time. When that name is taken, the next free one gets "-2",
// then "-3", and so on.
const char* STAMPED = "MORVA-support-20240501-134502.txt";
const char* STAMPED_2 = "MORVA-support-20240501-134502-2.txt";

// The temporary folder is the working folder, so the relative "logs/..." paths that `build` scans
// are this fixture's.
class SupportLog : public ::testing::Test {
protected:
    // Builds into `folder` (below the working folder), expecting the file
    // `name`; the file's bytes.
    std::string built(const std::optional<std::int64_t>& code = std::nullopt,
                      const std::string& server = {}, const std::string& distribution = {},
                      const Environment& environment = fixed(), const std::string& folder = "out",
                      const std::string& name = STAMPED) {
        // `build` returns either the written path or an error with a message, as the checks below
        // read it.
        const auto path = build((dir / folder).string(), code, server, distribution, environment);
        EXPECT_TRUE(path) << (path ? "" : path.error().message);
        // Returns empty text so that the caller's comparisons fail instead of reading a missing
        // value.
        if (!path)
            return {};
        // The file must be named exactly `name`, directly inside the folder.
        EXPECT_EQ(path.value(), (dir / folder).string() + "/" + name);
        return test::readFile(path.value());
    }
    // The data of one log's section.
    std::string section(const std::string& text, const std::string& path) {
        const auto begin = text.find(header(path));
        EXPECT_NE(begin, std::string::npos) << path;
        if (begin == std::string::npos)
            return {};
        const auto start = begin + header(path).size();
        const auto next = text.find("\n" + RULE + "\n", start);
        return text.substr(start, next == std::string::npos ? std::string::npos : next - start);
    }

    TempDir dir;
    test::ScopedWorkingDir cwd{dir.path()};
};

TEST_F(SupportLog, TheBytesOfASmallFixture) {
    for (const char* name : {"a", "b", "c", "d"})
        dir.write(std::string("logs/morva-") + name + ".log",
                  std::string("game log ") + name + "\n");
    dir.write("logs/morva-e.log", "game log e without an end");
    dir.write("logs/morva-x.txt", "not a log");
    dir.write("logs/MORVA-y.log", "not ours");
    dir.write("logs/stderr.log", "");
    dir.write("logs/launcher-stderr.log", "start-up program");
    for (const char* stamp : {"240430_090000", "240501_134400", "240501_134450", "240501_134500"})
        dir.write(std::string("logs/launcher/launcher-") + stamp + ".log",
                  std::string("run ") + stamp + "\n");

    const std::string expected =
        "Report made:     2024-05-01T13:45:02\n"
        "Launcher:        v1.7.21\n"
        "Server:          Server v1.2.3\n"
        "Distribution:    test\n"
        "Game exit:       error 1 (the game reported an error)\n"
        "System:          TestOS 6.1 #1 SMP (x86_64)\n"
        "Logs:\n"
        "  logs/morva-c.log\n"
        "  logs/morva-d.log\n"
        "  logs/morva-e.log\n"
        "  logs/stderr.log\n"
        "  logs/launcher/launcher-240501_134400.log\n"
        "  logs/launcher/launcher-240501_134450.log\n"
        "  logs/launcher/launcher-240501_134500.log\n" +
        header("logs/morva-c.log") + "game log c\n" + header("logs/morva-d.log") + "game log d\n" +
        header("logs/morva-e.log") + "game log e without an end\n" + header("logs/stderr.log") +
        header("logs/launcher/launcher-240501_134400.log") + "run 240501_134400\n" +
        header("logs/launcher/launcher-240501_134450.log") + "run 240501_134450\n" +
        header("logs/launcher/launcher-240501_134500.log") + "run 240501_134500\n";
    // Exit code 1 with a server text and distribution "test", as the expected summary shows.
    EXPECT_EQ(built(1, "Server v1.2.3", "test"), expected);
}

TEST_F(SupportLog, SummaryLinesBySystemAndArguments) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> code;
        std::string server;
        std::string distribution;
        Environment environment;
        std::string summary;
    };
    Environment mac = fixed(Platform::Mac);
    Environment macSilent = fixed(Platform::Mac);
    // An empty macOS version still prints the "macOS:" line with nothing after it.
    macSilent.macVersion = [] { return std::string(); };
    Environment windowsNoGpu = fixed(Platform::Windows);
    // Only empty adapter names: the Graphics line is left out entirely.
    windowsNoGpu.gpuNames = [] { return std::vector<std::string>{"", ""}; };
    Environment tested = fixed();
    tested.testDomain = "qa.velmora.test";
    const std::string head = "Report made:     2024-05-01T13:45:02\nLauncher:        v1.7.21\n";
    // Defaults when nothing is given are "unknown", "live" and "-". Exit 0 gets no explanation.
    // -11 on macOS is a signal. 3221225477 is 0xC0000005 on Windows.
    const std::vector<Case> cases = {
        {"nothing given", std::nullopt, "", "", fixed(),
         head + "Server:          unknown\nDistribution:    live\nGame exit:       -\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\n"},
        {"exit 0 is described", 0, "Server N/A", "", fixed(),
         head + "Server:          Server N/A\nDistribution:    live\nGame exit:       error 0\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\n"},
        {"macOS", -11, "", "dev", mac,
         head + "Server:          unknown\nDistribution:    dev\nGame exit:       signal SIGSEGV\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\nmacOS:           14.4.1\n"},
        {"macOS without a version", std::nullopt, "", "", macSilent,
         head + "Server:          unknown\nDistribution:    live\nGame exit:       -\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\nmacOS:           \n"},
        {"Windows", 3221225477, "", "", fixed(Platform::Windows),
         head + "Server:          unknown\nDistribution:    live\n"
                "Game exit:       Windows error 0xC0000005 (access violation)\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\n"
                "Graphics:        Adapter A; Adapter B\n"},
        {"Windows without adapters", 2, "", "", windowsNoGpu,
         head + "Server:          unknown\nDistribution:    live\n"
                "Game exit:       Windows error 0x00000002\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\n"},
        {"a test environment", std::nullopt, "", "", tested,
         head + "Server:          unknown\nDistribution:    live\nGame exit:       -\n"
                "System:          TestOS 6.1 #1 SMP (x86_64)\n"
                "Test environment: qa.velmora.test\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(c.code, c.server, c.distribution, c.environment), c.summary) << c.name;
    // Off Windows the adapters are not even asked for.
    Environment asked = fixed(Platform::Linux);
    bool called = false;
    asked.gpuNames = [&called] {
        called = true;
        return std::vector<std::string>{"X"};
    };
    summary(std::nullopt, "", "", asked);
    EXPECT_FALSE(called);
}

// Support staff read the summary line by line: no value from the server,
// the system or a driver can make a line of its own.
TEST_F(SupportLog, OutsideValuesCannotForgeALineOfTheSummary) {
    Environment windows = fixed(Platform::Windows);
    windows.systemText = [] { return std::string("Windows 11\r\nLogs:"); };
    windows.machine = [] { return std::string("AMD64\x1b[2J"); };
    windows.gpuNames = [] { return std::vector<std::string>{"Adapter\nGame exit:       -", "B"}; };
    windows.testDomain = "qa.velmora.test\n";
    Environment mac = fixed(Platform::Mac);
    mac.macVersion = [] { return std::string("14.4\u2028Server: x"); };
    const std::string head = "Report made:     2024-05-01T13:45:02\nLauncher:        v1.7.21\n";
    // The forged "Game exit" inside the server text stays within the Server line, and the real
    // Game exit line still reads "-".
    EXPECT_EQ(summary(std::nullopt, "1.2.3\nGame exit:       error 0", "dev\t", windows),
              head +
                  "Server:          1.2.3\\nGame exit:       error 0\n"
                  "Distribution:    dev\\t\n"
                  "Game exit:       -\n"
                  "System:          Windows 11\\r\\nLogs: (AMD64\\x1b[2J)\n"
                  "Graphics:        Adapter\\nGame exit:       -; B\n"
                  "Test environment: qa.velmora.test\\n\n");
    EXPECT_EQ(summary(std::nullopt, "", "", mac),
              head +
                  "Server:          unknown\nDistribution:    live\nGame exit:       -\n"
                  "System:          TestOS 6.1 #1 SMP (x86_64)\n"
                  "macOS:           14.4\\u2028Server: x\n");
}

// With no logs folder the file ends right after "Logs:" and its line end: no sections follow.
TEST_F(SupportLog, WithoutLogsOnlyTheSummaryAndTheEmptyList) {
    const std::string text = built();
    EXPECT_TRUE(text.ends_with("System:          TestOS 6.1 #1 SMP (x86_64)\nLogs:\n")) << text;
}

// Empty stays empty. "abc" gets a line end. Exactly 1 MiB ending in "\n" is unchanged. One byte
// more gives a marker counting 1 left-out byte, followed by the last 1 MiB.
TEST_F(SupportLog, LogEndsAtTheByteLimit) {
    struct Case {
        const char* name;
        std::string content;
        std::string section;
    };
    const std::size_t limit = LOG_LIMIT;
    std::string exact(limit, 'a');
    exact.back() = '\n';
    const std::string over = "X" + exact;
    // The two-byte character plus limit-1 bytes makes limit+1 bytes. The cut is by bytes, so the
    // section starts with the character's second byte and gets a line end, since the data ends in
    // "b".
    std::string midCharacter = "\xc3\xa9" + std::string(limit - 1, 'b');
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"no line end", "abc", "abc\n"},
        {"exactly the limit", exact, exact},
        {"one byte over", over, "[... first 1 bytes left out ...]\n" + exact},
        {"cut inside a character", midCharacter,
         "[... first 1 bytes left out ...]\n" + midCharacter.substr(1) + "\n"},
    };
    for (const auto& c : cases) {
        dir.write("logs/morva-a.log", c.content);
        const std::string text = built();
        EXPECT_EQ(section(text, "logs/morva-a.log"), c.section) << c.name;
        // Removed so that the next case's build gets the same stamped name again.
        fs::remove_all(dir / "out");
    }
}

// A sparse 3 GiB log is read only at its end. The marker counts 3·2^30 − 2^20 = 3220176896
// left-out bytes.
TEST_F(SupportLog, AHugeLogCostsOnlyItsEnd) {
    const auto huge = dir.write("logs/morva-huge.log", "");
    // Sparse: three gibibytes that take no room.
    fs::resize_file(huge, 3ull << 30);
    {
        std::fstream file(huge, std::ios::in | std::ios::out | std::ios::binary);
        // Writes "end\n" into the last four bytes; everything before it reads as zero bytes.
        file.seekp(static_cast<std::streamoff>((3ull << 30) - 4));
        file << "end\n";
    }
    const std::string data = section(built(), "logs/morva-huge.log");
    const std::string marker = "[... first 3220176896 bytes left out ...]\n";
    // Marker plus exactly the limit. No line end is added, because the data already ends with one.
    ASSERT_EQ(data.size(), marker.size() + LOG_LIMIT);
    EXPECT_EQ(data.substr(0, marker.size()), marker);
    EXPECT_TRUE(data.ends_with(std::string(10, '\0') + "end\n"));
}

// The texts are the system's error messages: a folder gives EISDIR, a dangling link ENOENT, and a
// named pipe ESPIPE.
TEST_F(SupportLog, LogsThatCannotBeReadAreNotedAndTheRestGoesIn) {
    fs::create_directories(dir / "logs/morva-a-folder.log");
    fs::create_symlink(dir / "logs/nowhere", dir / "logs/morva-b-dangling.log");
    ASSERT_EQ(::mkfifo((dir / "logs/morva-c-pipe.log").c_str(), 0600), 0);
    // This name sorts before the three unreadable ones, so it falls outside the last three by
    // name, even though those three hold nothing readable.
    dir.write("logs/morva-0-early.log", "left out: three newer names");
    dir.write("logs/launcher/launcher-240501_134500.log", "launcher\n");
    // A folder with the error log's name is skipped without a note, unlike the game logs above.
    fs::create_directories(dir / "logs/stderr.log");

    const std::string text = built();
    EXPECT_EQ(section(text, "logs/morva-a-folder.log"),
              "[could not read this log: Is a directory]\n");
    EXPECT_EQ(section(text, "logs/morva-b-dangling.log"),
              "[could not read this log: No such file or directory]\n");
    EXPECT_EQ(section(text, "logs/morva-c-pipe.log"), "[could not read this log: Illegal seek]\n");
    EXPECT_EQ(section(text, "logs/launcher/launcher-240501_134500.log"), "launcher\n");
    // A folder named like the error log is no log.
    EXPECT_EQ(text.find("logs/stderr.log"), std::string::npos);
    EXPECT_EQ(text.find("morva-0-early"), std::string::npos);
}

// The error log is read through its link, and its section holds the target's text.
TEST_F(SupportLog, AnErrorLogThatIsALinkCountsAsWhatItPointsTo) {
    dir.write("elsewhere.txt", "errors\n");
    fs::create_directories(dir / "logs");
    fs::create_symlink(dir / "elsewhere.txt", dir / "logs/stderr.log");
    EXPECT_EQ(section(built(), "logs/stderr.log"), "errors\n");
}

// A writer appends 4097-byte lines while the build runs, so the log grows between measuring it and
// reading it.
TEST_F(SupportLog, AGrowingLogGivesWhatItHasWhenRead) {
    const auto path = dir.write("logs/morva-grow.log", std::string(2 * LOG_LIMIT, 'g'));
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        std::ofstream log(path, std::ios::app | std::ios::binary);
        while (!stop) {
            log << std::string(4096, 'n') << '\n';
            log.flush();
        }
    });
    const std::string data = section(built(), "logs/morva-grow.log");
    stop = true;
    writer.join();
    const std::string prefix = "[... first ";
    ASSERT_TRUE(data.starts_with(prefix)) << data.substr(0, 80);
    const std::size_t end = data.find(" bytes left out ...]\n");
    ASSERT_NE(end, std::string::npos);
    // The number inside the marker: how many bytes before the taken tail were left out.
    const std::size_t leftOut = std::stoull(data.substr(prefix.size(), end - prefix.size()));
    EXPECT_GE(leftOut, LOG_LIMIT);
    const std::size_t body = data.size() - (end + std::string(" bytes left out ...]\n").size());
    // At least what was measured, and at most one more limit of growth
    // (plus the line end that may be added).
    EXPECT_GE(body, LOG_LIMIT);
    // The body is at least the limit measured at the start, and at most one more limit of growth
    // plus an added line end.
    EXPECT_LE(body, 2 * LOG_LIMIT + 1);
    EXPECT_TRUE(data.ends_with("\n"));
}

// Building into the logs folder itself: the second build in the same second gets the "-2" name,
// and neither support file is listed as a log.
TEST_F(SupportLog, InTheLogsFolderItNeverListsItselfAndTheSameSecondGetsTheNextName) {
    dir.write("logs/morva-a.log", "a\n");
    built(std::nullopt, "first", "", fixed(), "logs");
    const std::string second = built(std::nullopt, "second", "", fixed(), "logs", STAMPED_2);
    EXPECT_NE(second.find("Server:          second\n"), std::string::npos);
    // The first support file, already in the logs folder, is neither listed nor copied into the
    // second.
    EXPECT_EQ(second.find("MORVA-support"), std::string::npos);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir / "logs"))
        if (entry.path().filename().string().starts_with("MORVA-support-"))
            made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    // "-2.txt" sorts before ".txt" because '-' comes before '.' in ASCII.
    EXPECT_EQ(made, (std::vector<std::string>{STAMPED_2, STAMPED}));
    EXPECT_NE(test::readFile(dir / "logs" / STAMPED).find("Server:          first\n"),
              std::string::npos);
}

// The Desktop's names can be foreseen: an entry planted at one, a link
// above all, is never written through.
TEST_F(SupportLog, ANameThatIsTakenIsNeverWrittenThrough) {
    // The first three names are taken by a link to another file, a dangling link and a folder, so
    // the build must land on "-4".
    dir.write("victim.txt", "precious\n");
    fs::create_directories(dir / "Desktop");
    fs::create_symlink(dir / "victim.txt", dir / "Desktop" / STAMPED);
    fs::create_symlink(dir / "planted", dir / "Desktop" / STAMPED_2);
    fs::create_directories(dir / "Desktop" / "MORVA-support-20240501-134502-3.txt");

    const std::string text =
        built(1, "", "", fixed(), "Desktop", "MORVA-support-20240501-134502-4.txt");
    EXPECT_TRUE(text.starts_with("Report made:     2024-05-01T13:45:02\n")) << text;
    EXPECT_EQ(test::readFile(dir / "victim.txt"), "precious\n");
    // The dangling link's target was not created, so the build did not open through the link.
    EXPECT_FALSE(fs::exists(dir / "planted"));
    EXPECT_TRUE(fs::is_symlink(dir / "Desktop" / STAMPED));
}

// A file in the folder path gives ENOTDIR. A folder whose names from the plain stamp up to "-100"
// are all taken gives EEXIST, and no "-101" is tried.
TEST_F(SupportLog, FolderAndFileErrorsGoToTheCaller) {
    dir.write("a-file", "x");
    // Every name the support log may take is taken.
    fs::create_directories(dir / "crowded" / STAMPED);
    // Together with `STAMPED` as a folder, this takes every name up to "-100".
    for (int number = 2; number <= 100; ++number)
        dir.write("crowded/MORVA-support-20240501-134502-" + std::to_string(number) + ".txt", "");
    struct Case {
        std::string folder;
        std::string message;
    };
    for (const Case& c : {Case{(dir / "a-file" / "Desktop").string(), "Not a directory"},
                          Case{(dir / "crowded").string(), "File exists"}}) {
        const auto path = build(c.folder, 1, "", "", fixed());
        ASSERT_FALSE(path) << c.folder;
        EXPECT_EQ(path.error().message, c.message) << c.folder;
    }
    EXPECT_FALSE(fs::exists(dir / "crowded" / "MORVA-support-20240501-134502-101.txt"));

    // A write that fails: a file size limit the summary is over.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto path = build((dir / "small").string(), 1, "", "", fixed());
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "File too large");
}

// Windows codes are read as 32 bits: -1073741819 and 0x1C0000005 both give 0xC0000005. Off
// Windows, a negative code is a signal by its negation, and INT64_MIN's negation is printed
// unsigned. Code 1 is explained on all three platforms.
TEST(DescribeExit, ByPlatform) {
    struct Case {
        Platform platform;
        std::int64_t code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {Platform::Windows, 1, "error 1 (the game reported an error)"},
        {Platform::Mac, 1, "error 1 (the game reported an error)"},
        {Platform::Linux, 1, "error 1 (the game reported an error)"},
        {Platform::Windows, 3221225477, "Windows error 0xC0000005 (access violation)"},
        {Platform::Windows, -1073741819, "Windows error 0xC0000005 (access violation)"},
        {Platform::Windows, 0xC0000409, "Windows error 0xC0000409 (stack buffer overrun)"},
        {Platform::Windows, 0xC00000FD, "Windows error 0xC00000FD (stack overflow)"},
        {Platform::Windows, 0xC0000374, "Windows error 0xC0000374 (heap corruption)"},
        {Platform::Windows, 0xC000001D, "Windows error 0xC000001D (illegal instruction)"},
        {Platform::Windows, 0xC0000135, "Windows error 0xC0000135 (missing DLL)"},
        {Platform::Windows, 0xC0000142, "Windows error 0xC0000142 (DLL failed to initialize)"},
        {Platform::Windows, 0xE06D7363, "Windows error 0xE06D7363 (unhandled C++ exception)"},
        {Platform::Windows, 0x40010004,
         "Windows error 0x40010004 (terminated (e.g. by Task Manager or a system shutdown))"},
        {Platform::Windows, 2, "Windows error 0x00000002"},
        {Platform::Windows, 0, "Windows error 0x00000000"},
        {Platform::Windows, 259, "Windows error 0x00000103"},
        {Platform::Windows, 0x1C0000005, "Windows error 0xC0000005 (access violation)"},
        {Platform::Mac, -11, "signal SIGSEGV"},
        {Platform::Linux, -9, "signal SIGKILL"},
        {Platform::Linux, -6, "signal SIGABRT"},
        {Platform::Mac, -200, "signal 200"},
        {Platform::Linux, INT64_MIN, "signal 9223372036854775808"},
        {Platform::Mac, 3, "error 3"},
        {Platform::Linux, 0, "error 0"},
        {Platform::Linux, 3221225477, "error 3221225477"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_exit(c.code, c.platform), c.text)
            << static_cast<int>(c.platform) << " " << c.code;
}

TEST(CrashHelp, TheBoxAndTheSavedLogsTexts) {
    // The description's own parentheses nest inside the box text.
    EXPECT_EQ(crashBox(1, Platform::Linux).text,
              "The game closed unexpectedly (error 1 (the game reported an error)).");
    EXPECT_EQ(crashBox(-1073741819, Platform::Windows).text,
              "The game closed unexpectedly (Windows error 0xC0000005 (access violation)).");
    const CrashBox box = crashBox(-11, Platform::Mac);
    EXPECT_EQ(box.title, "The game closed unexpectedly");
    EXPECT_EQ(box.informative, std::string("If this keeps happening, save a support log and email "
                                           "it to ") +
                                   SUPPORT_EMAIL +
                                   ". It holds your recent game and launcher logs and your "
                                   "system details (no passwords).");
    EXPECT_EQ(box.saveButton, "Save Support Log");
    EXPECT_EQ(box.openButton, "Open Logs Folder");

    // A non-empty desktop folder wins and sets `desktop`. An empty one falls back to the logs
    // folder.
    const SupportLogPlace desktop = supportLogPlace("/home/ann/Desktop", "/games/velmora/logs");
    EXPECT_EQ(desktop.folder, "/home/ann/Desktop");
    EXPECT_TRUE(desktop.desktop);
    const SupportLogPlace logs = supportLogPlace("", "/games/velmora/logs");
    EXPECT_EQ(logs.folder, "/games/velmora/logs");
    EXPECT_FALSE(logs.desktop);
    EXPECT_EQ(supportLogSavedText(true),
              std::string("Support log saved to your desktop. Email it to ") + SUPPORT_EMAIL + ".");
    EXPECT_EQ(
        supportLogSavedText(false),
        std::string("Support log saved in the logs folder. Email it to ") + SUPPORT_EMAIL + ".");
}

TEST(RevealCommand, ByPlatform) {
    using Strings = std::vector<std::string>;
    // On Windows, mixed separators are normalised to backslashes and explorer is taken from the
    // given Windows folder.
    EXPECT_EQ(reveal_command(Platform::Windows, "C:/Users/Ann/Desktop\\MORVA-support-1.txt",
                             "C:\\Windows"),
              (Strings{"C:\\Windows\\explorer.exe", "/select,",
                       "C:\\Users\\Ann\\Desktop\\MORVA-support-1.txt"}));
    EXPECT_EQ(reveal_command(Platform::Mac, "/Users/ann/Desktop/MORVA-support-1.txt", ""),
              (Strings{"/usr/bin/open", "-R", "/Users/ann/Desktop/MORVA-support-1.txt"}));
    // On Linux, `xdg-open` gets the file's folder, not the file itself. For a file at the root
    // that folder is "/".
    EXPECT_EQ(reveal_command(Platform::Linux, "/home/ann/Desktop/MORVA-support-1.txt", ""),
              (Strings{"xdg-open", "/home/ann/Desktop"}));
    EXPECT_EQ(reveal_command(Platform::Linux, "/MORVA-support-1.txt", "")[1], "/");
    // The explorer command line quotes a path with blanks.
    EXPECT_EQ(platform::windowsCommandLine(reveal_command(
                  Platform::Windows, "C:\\Program Files\\Velmora\\logs\\x.txt", "C:\\Windows")),
              "C:\\Windows\\explorer.exe /select, \"C:\\Program Files\\Velmora\\logs\\x.txt\"");
}

TEST(WindowsNormalPath, FoldsSeparatorsDotsAndParents) {
    // Covers mixed separators, doubled separators, "." and "..": a ".." at the drive root is
    // dropped, a leading ".." is kept in a relative path, a UNC prefix is kept, a trailing
    // separator is removed, and empty becomes ".".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"C:/Users/Ann/Desktop\\x.txt", "C:\\Users\\Ann\\Desktop\\x.txt"},
        {"C:\\a\\\\b//c", "C:\\a\\b\\c"},
        {"C:\\a\\.\\b\\.", "C:\\a\\b"},
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"a\\..\\..\\b", "..\\b"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"//server/share/dir/", "\\\\server\\share\\dir"},
        {"", "."},
    };
    for (const auto& [path, normal] : cases)
        EXPECT_EQ(windows_normal_path(path), normal) << path;
}

// A file manager of the test's own on the search path.
class Reveal : public ::testing::Test {
protected:
    // Processes whose parent is this test: children not yet collected.
    static int children() {
        int count = 0;
        std::error_code error;
        // Reads each /proc entry's PPid. Exited children that have not been collected still have
        // an entry, so the count falls back only after they are collected.
        for (fs::directory_iterator entry("/proc", error), last; !error && entry != last;
             entry.increment(error)) {
            std::ifstream status(entry->path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("PPid:")) {
                    count += std::stoi(line.substr(5)) == ::getpid() ? 1 : 0;
                    break;
                }
            }
        }
        return count;
    }

    TempDir dir;
    test::LogRecorder log;
};

TEST_F(Reveal, StartsTheFileManagerWithoutWaitingAndCollectsIt) {
    const auto seen = dir / "seen";
    const auto go = dir / "go";
    const auto streams = dir / "streams";
    const auto tool =
        dir.write("bin/xdg-open",
                  "#!/bin/sh\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                  "printf '%s\\n' \"$streams\" > '" +
                      streams.string() + "'\nprintf '%s|' \"$@\" > '" + seen.string() +
                      ".part'\nmv '" + seen.string() + ".part' '" + seen.string() +
                      "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\n");
    fs::permissions(tool, fs::perms::owner_all);
    // A relative entry (the working folder) is passed over, though what it
    // holds could run.
    test::ScopedWorkingDir cwd(dir.path());
    // An `xdg-open` in the working folder. PATH below reaches it through both an empty entry and
    // ".", which must be passed over.
    fs::permissions(dir.write("xdg-open", "#!/bin/sh\necho wrong > wrong\n"), fs::perms::owner_all);
    const test::ScopedEnv path(
        "PATH", ("bin-missing::.:" + (dir / "bin").string() + ":/usr/bin:/bin").c_str());
    // The child count before the reveal; after it, the count must come back to this number.
    const int before = children();

    {
        // Else an inherited standard input would be /dev/null too.
        const test::PipedStandardInput input;
        EXPECT_TRUE(reveal("/home/ann/Desktop/MORVA-support-1.txt", fixed(Platform::Linux)));
    }
    // It did not wait: the file manager is still waiting for "go".
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(seen); }));
    // Only the folder is passed, each argument followed by "|" from the script's printf.
    EXPECT_EQ(test::readFile(seen), "/home/ann/Desktop|");
    // It holds none of the launcher's streams, which would stay open as long
    // as the file manager.
    EXPECT_EQ(test::readFile(streams), "/dev/null\n/dev/null\n/dev/null\n");
    test::writeFile(go, "");
    // Back to the earlier count once the file manager exits: the reveal collected it without being
    // waited on.
    EXPECT_TRUE(test::waitUntil([&] { return children() == before; }));
    EXPECT_FALSE(fs::exists(dir / "wrong"));
    // A successful reveal logs nothing.
    EXPECT_EQ(log.text(), "");
}

// A file manager that is found but does not start, by the caller's start or
// by the reveal's own, fails the reveal with its line.
TEST_F(Reveal, AStartThatFailsCostsOneErrorLine) {
    // Found on the search path, but its interpreter is missing.
    fs::permissions(dir.write("bin/xdg-open", "#!/nonexistent/sh\n"), fs::perms::owner_all);
    const test::ScopedEnv path("PATH", (dir / "bin").string().c_str());
    // A caller-supplied start that fails with EACCES and its own message. That message must appear
    // in the log line.
    const RevealStart refused = [](const std::vector<std::string>&) {
        return std::optional<platform::SpawnError>(platform::SpawnError{EACCES, "refused here"});
    };
    const struct {
        const char* what;
        RevealStart start;
        const char* why;
    } cases[] = {
        {"the caller's start", refused, "refused here"},
        {"its own start", {}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_FALSE(
            reveal("/home/ann/Desktop/MORVA-support-1.txt", fixed(Platform::Linux), c.start));
        EXPECT_EQ(log.text(), std::string(":SupportBundle: Could not show "
                                          "/home/ann/Desktop/MORVA-support-1.txt: ") +
                                  c.why + "\n");
    }
}

TEST_F(Reveal, AMissingFileManagerCostsOneErrorLine) {
    // PATH names a folder that does not exist, so `xdg-open` is not found and the log gets the
    // ENOENT message.
    const test::ScopedEnv path("PATH", (dir / "empty").string().c_str());
    EXPECT_FALSE(reveal("/home/ann/Desktop/MORVA-support-1.txt", fixed(Platform::Linux)));
    EXPECT_EQ(log.text(),
              ":SupportBundle: Could not show /home/ann/Desktop/MORVA-support-1.txt: "
              "No such file or directory\n");
}

}  // namespace
}  // namespace launcher::SupportBundle
