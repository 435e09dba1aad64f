/*
 * Tests the launcher's LogAndOutput tee, which writes text to a log file and optionally to a
 * console, and reports a failing side's error on the other side or on an initial error stream. The
 * first test builds a table of cases from working and deliberately failing descriptors and
 * compares what each file holds after one write. The second test has eight threads write through
 * two tees that share one log, then checks that every line arrives whole.
 */
#include "MORVALauncher/LogAndOutput.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace launcher;
using launcher::test::TempDir;
using File = LogAndOutput::File;

namespace {

// How one side of the tee is set up for a case.
enum class Side { Good, None, FullDevice, ReadOnly, ClosedPipe };

// Each failing side fails in its own way: /dev/full gives ENOSPC, a read-only descriptor gives
// EBADF, and a pipe with no reader gives EPIPE. None returns a File that is not open.
File openSide(Side side, const std::filesystem::path& file) {
    switch (side) {
        case Side::Good:
            return File(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        case Side::FullDevice:
            return File(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        case Side::ReadOnly: {
            launcher::test::writeFile(file, "");
            return File(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        }
        case Side::ClosedPipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return {};
            ::close(fds[0]);
            // Only the write end is kept, so with SIGPIPE ignored a write fails with EPIPE instead
            // of blocking or ending the process.
            return File(fds[1]);
        }
        case Side::None:
            break;
    }
    return {};
}

std::string message(int code) {
    return std::system_category().message(code);
}

std::string contentOf(const std::filesystem::path& file) {
    // A side that was never opened as a file leaves no file in the folder, so it reads as empty
    // and matches the "" expectations.
    return std::filesystem::exists(file) ? launcher::test::readFile(file) : std::string();
}

}  // namespace

// The files are read back right after write(), without a flush: the tee must
// hold nothing back.
TEST(LogAndOutput, WritesEachSideAndReportsFailuresOnTheOther) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe must fail the write, not end the test

    // The expected reports are built from the system's own error texts, so they match whatever
    // wording the platform gives.
    const std::string logFull = "Error writing to log file: " + message(ENOSPC) + "\n";
    const std::string logBadFd = "Error writing to log file: " + message(EBADF) + "\n";
    const std::string consoleFull = "Error writing to console: " + message(ENOSPC) + "\n";
    const std::string consolePipe = "Error writing to console: " + message(EPIPE) + "\n";

    struct Case {
        const char* name;
        Side log;
        Side console;
        bool initialError;
        std::string text;
        std::string expectLog;      // checked when the log side is Good
        std::string expectConsole;  // checked when the console side is Good
        std::string expectError;
    };
    // Example: "console on a full device" expects the log to hold "line\n" followed by the
    // console's ENOSPC report, and stderr to stay empty. "both sides fail" expects only the log's
    // report, sent to stderr.
    const std::vector<Case> cases = {
        {"both sides", Side::Good, Side::Good, true, "partial", "partial", "partial", ""},
        {"no console", Side::Good, Side::None, true, "line\n", "line\n", "", ""},
        {"log on a full device", Side::FullDevice, Side::Good, true, "line\n", "", "line\n",
         logFull},
        {"read-only log", Side::ReadOnly, Side::Good, true, "line\n", "", "line\n", logBadFd},
        {"log fails, no initial stderr", Side::FullDevice, Side::Good, false, "line\n", "",
         "line\n", ""},
        {"console on a full device", Side::Good, Side::FullDevice, true, "line\n",
         "line\n" + consoleFull, "", ""},
        {"console pipe closed", Side::Good, Side::ClosedPipe, true, "line\n",
         "line\n" + consolePipe, "", ""},
        {"both sides fail", Side::FullDevice, Side::FullDevice, true, "line\n", "", "", logFull},
        {"empty write", Side::Good, Side::Good, true, "", "", "", ""},
        {"empty write to failing sides", Side::ReadOnly, Side::ClosedPipe, true, "", "", "", ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        File log = openSide(c.log, dir / "log");
        File console = openSide(c.console, dir / "console");
        File initialError = openSide(c.initialError ? Side::Good : Side::None, dir / "stderr");
        // The log must always open, because LogAndOutput takes it by reference and not as an
        // optional pointer.
        ASSERT_TRUE(log.isOpen());
        ASSERT_EQ(console.isOpen(), c.console != Side::None);

        LogAndOutput tee(console.isOpen() ? &console : nullptr, log,
                         initialError.isOpen() ? &initialError : nullptr);
        tee.write(c.text);

        // A FullDevice log writes to /dev/full and leaves no file to read. A ReadOnly log must
        // stay empty, because its write failed.
        if (c.log == Side::Good || c.log == Side::ReadOnly) {
            EXPECT_EQ(contentOf(dir / "log"), c.expectLog);
        }
        if (c.console == Side::Good) {
            EXPECT_EQ(contentOf(dir / "console"), c.expectConsole);
        }
        EXPECT_EQ(contentOf(dir / "stderr"), c.expectError);
    }
}

// Both tees of a run share one log file and take no lock: every write must
// still land whole, however the threads interleave.
TEST(LogAndOutput, WritesFromManyThreadsLandWhole) {
    TempDir dir;
    File log = openSide(Side::Good, dir / "log");
    File console = openSide(Side::Good, dir / "console");
    LogAndOutput out(&console, log);
    // This tee has no console, so the odd threads' lines must appear only in the log.
    LogAndOutput err(nullptr, log);

    constexpr int THREADS = 8;
    constexpr int LINES = 300;
    const auto lineOf = [](int thread, int line) {
        return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
               std::string(static_cast<std::size_t>(100 + line % 50), 'x') + "\n";
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Four even threads write through out and four odd threads write through err.
            LogAndOutput& tee = t % 2 ? err : out;
            for (int i = 0; i < LINES; ++i)
                tee.write(lineOf(t, i));
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Splitting keeps each newline and keeps a trailing fragment, so a torn write shows up as a
    // mismatch. Sorting removes any dependence on the order of the threads.
    const auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end + 1 - start));
            start = end + 1;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    std::vector<std::string> all, fromOut;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < LINES; ++i) {
            all.push_back(lineOf(t, i));
            if (t % 2 == 0)
                fromOut.push_back(lineOf(t, i));
        }
    }
    std::sort(all.begin(), all.end());
    std::sort(fromOut.begin(), fromOut.end());
    // The log must hold all 2400 lines exactly once, and the console only the 1200 lines from the
    // even threads.
    EXPECT_EQ(sortedLines(launcher::test::readFile(dir / "log")), all);
    EXPECT_EQ(sortedLines(launcher::test::readFile(dir / "console")), fromOut);
}
