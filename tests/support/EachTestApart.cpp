/*
 * Replaces RUN_ALL_TESTS with a runner that, once an EachTestApart has stored its settings in the
 * shared Apart, runs each selected test in a fresh process of this program. Each child gets the
 * original arguments without those that pick, repeat or shuffle tests, plus a --gtest_filter
 * naming one test, and it is started through the stored runner prefix. Its environment carries
 * END_MARK_VARIABLE naming a new mark file. A run passes only when the child exits with status 0
 * and the mark file is gone. Repeats are counted here, and a summary lists the failures.
 */
#include "tests/support/EachTestApart.h"

#include "tests/support/CStrings.h"
#include "tests/support/EndMark.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace launcher::test {

namespace {

// wanted is set only by the EachTestApart constructor. why appears in the summary, and runner is
// put before the program on each child's command line.
struct Apart {
    bool wanted = false;
    std::string why;
    std::vector<std::string> runner;
};

// A function-local static, so a constructor that runs during static initialisation can fill it
// regardless of the order in which globals start.
Apart& apart() {
    static Apart settled;
    return settled;
}

// Keeps empty parts: "a::b" gives {"a", "", "b"} and "" gives {""}; at the last part end is npos,
// and substr clamps the length.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// gtest's filter: patterns with '*' and '?' separated by ':', the negative
// ones after a '-'; no positive pattern selects every test.
bool selectedBy(const std::string& filter, const std::string& name) {
    // For "A.*-A.slow" the positive part is "A.*" and the negative part is "A.slow"; with no dash
    // the whole filter is positive, and "-X" selects everything but X.
    const auto dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    const auto anyMatches = [&name](const std::string& patterns) {
        for (const std::string& pattern : split(patterns, ':')) {
            // Empty patterns, left by a doubled or trailing ':', match nothing.
            if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
                return true;
        }
        return false;
    };
    return anyMatches(positive) && !anyMatches(negative);
}

// The tests that RUN_ALL_TESTS() would run, by their full names.
std::vector<std::string> selectedTests() {
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    const std::string filter = GTEST_FLAG_GET(filter);
    std::vector<std::string> names;
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const std::string test = suite->GetTestInfo(j)->name();
            const std::string name = std::string(suite->name()) + "." + test;
            // A DISABLED_ prefix on the suite or the test leaves it out unless disabled tests are
            // asked for.
            const bool disabled = std::string(suite->name()).starts_with("DISABLED_") ||
                                  test.starts_with("DISABLED_");
            if ((!disabled || GTEST_FLAG_GET(also_run_disabled_tests)) && selectedBy(filter, name))
                names.push_back(name);
        }
    }
    return names;
}

// This program's arguments as it was started, before gtest took its own;
// those that pick and repeat the tests are left out.
std::vector<std::string> passedOnArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    // /proc/self/cmdline ends each argument with a NUL, so the split leaves one empty part at the
    // end, which is dropped.
    std::vector<std::string> arguments = split(line, '\0');
    if (!arguments.empty() && arguments.back().empty())
        arguments.pop_back();
    std::vector<std::string> kept;
    // Index 0 is the program path itself and is skipped. Filter, repeat, shuffle and seed are
    // dropped because each child gets its own filter and the rounds are driven here.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--gtest_filter=") && !argument.starts_with("--gtest_repeat=") &&
            !argument.starts_with("--gtest_shuffle") &&
            !argument.starts_with("--gtest_random_seed="))
            kept.push_back(argument);
    }
    return kept;
}

std::string thisProgram() {
    std::string path(4096, '\0');
    // readlink returns the length without a terminating NUL; on -1 the path is empty.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// Runs `test` in a new process of this program; empty when it passed,
// else how it ended.
std::string runApart(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& test) {
    std::string error;
    const std::string mark = makeEndMark(error);
    if (mark.empty())
        return error;
    // The child's argv is the runner, then the program, then the kept arguments, then the one-test
    // filter.
    std::vector<std::string> argv = apart().runner;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--gtest_filter=" + test);
    const std::string named = std::string(END_MARK_VARIABLE) + "=";
    std::vector<std::string> envp;
    // Any inherited mark variable is dropped so the child sees only this run's mark.
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, named.c_str(), named.size()) != 0)
            envp.emplace_back(*entry);
    }
    envp.push_back(named + mark);
    // The C arrays are built before fork, since the child may only make calls that are valid after
    // a fork.
    std::vector<char*> args = cStrings(argv);
    std::vector<char*> env = cStrings(envp);

    // Flushing first keeps buffered output from being written a second time by the child.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork: other threads may hold locks.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child has been re-parented and quits at
        // once.
        if (::getppid() != parent)
            ::_exit(127);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    if (child < 0) {
        ::unlink(mark.c_str());
        return std::string("cannot start it: ") + std::strerror(errno);
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    struct stat seen {};
    // The mark counts as gone only when lstat fails with ENOENT; it is then unlinked in every
    // case.
    const bool markGone = ::lstat(mark.c_str(), &seen) != 0 && errno == ENOENT;
    ::unlink(mark.c_str());
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // Exit status 0 with the mark still present means the child stopped early, and that run counts
    // as failed.
    if (!markGone)
        return "ended with status 0 before its tests had all run to their end and passed";
    return {};
}

}  // namespace

EachTestApart::EachTestApart(std::string why, std::vector<std::string> runner) {
    apart() = {true, std::move(why), std::move(runner)};
}

// Listing, a death test's child run and runs with apart unset go straight to RUN_ALL_TESTS.
int runTheTests() {
    // Listing, a death test's own run and a single test are this process's.
    const int repeat = GTEST_FLAG_GET(repeat);
    if (!apart().wanted || GTEST_FLAG_GET(list_tests) ||
        !GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    const std::vector<std::string> tests = selectedTests();
    // One test or none, with no repeat, runs here; with a repeat count other than 1 the rounds
    // still go apart.
    if (tests.size() <= 1 && repeat == 1)
        return RUN_ALL_TESTS();

    const std::string program = thisProgram();
    const std::vector<std::string> arguments = passedOnArguments();
    std::vector<std::string> failed;
    int runs = 0;
    // A negative repeat runs rounds without end. With 3 tests and repeat 2 there are 6 runs.
    for (int round = 0; repeat < 0 || round < repeat; ++round) {
        for (const std::string& test : tests) {
            ++runs;
            const std::string how = runApart(program, arguments, test);
            if (!how.empty())
                failed.push_back(test + " (" + how + ")");
        }
    }
    std::printf("\n[  APART   ] %d test runs, each in a process of its own (%s): %zu failed.\n",
                runs, apart().why.c_str(), failed.size());
    for (const std::string& test : failed)
        std::printf("[  FAILED  ] %s\n", test.c_str());
    std::fflush(stdout);
    // Returns 1 when any run failed.
    return failed.empty() ? 0 : 1;
}

}  // namespace launcher::test
