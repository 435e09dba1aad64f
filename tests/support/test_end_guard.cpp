// The end guard (end_guard.cpp): a test that ends its process before its
// end fails in CTest whatever its status, and every test of the suite runs
// under the guard, with a name that says the same from build to build.
#include "tests/support/EndMark.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestProgram.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace launcher::test {
namespace {

struct Ended {
    // -1 where it did not exit (a signal ended it).
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs `program` to its end.
Ended run(const QString& program, const QStringList& arguments, const QString& folder = {},
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(FAULT_BOUND_MS);
    EXPECT_TRUE(ended) << program.toStdString() << " did not end";
    if (!ended)
        process.kill();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

const std::string GUARD_SAYS =
    "end_guard: the test program ended with status 0 before its tests had all run to their end "
    "and passed; a test cut short by its own process does not pass.";

// The probe's tests, as CTest runs them in their own folder.
struct ProbeRow {
    const char* name;
    const char* test;
    bool passes;
    // Whether the guard says that the program ended early.
    bool guardSays;
    // Lines CTest's output must hold.
    std::vector<std::string> says;
};

void PrintTo(const ProbeRow& row, std::ostream* out) {
    *out << row.name;
}

class EndGuardInCTest : public ::testing::TestWithParam<ProbeRow> {};

TEST_P(EndGuardInCTest, CountsAPassOnlyForATestThatReachedItsEnd) {
    const ProbeRow& row = GetParam();
    // The probe's CTest folder, in a folder of the row's own: CTest keeps
    // its records beside it, and the rows run at the same time. The guard
    // makes its mark in the row's own TMPDIR.
    const TempDir folder;
    folder.write("CTestTestfile.cmake",
                 readFile(std::filesystem::path(PROBE_CTEST_FOLDER) / "CTestTestfile.cmake"));
    const std::filesystem::path marks = folder / "marks";
    std::filesystem::create_directory(marks);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", qpath(marks));
    const Ended ctest = run(CTEST_COMMAND,
                            {"--output-on-failure", "--timeout", "60", "-R",
                             QStringLiteral("^%1$").arg(QRegularExpression::escape(row.test))},
                            QString::fromStdString(folder.str()), environment);
    SCOPED_TRACE(ctest.output + ctest.errors);
    ASSERT_NE(ctest.output.find(std::string(row.test) + " ..."), std::string::npos)
        << "CTest did not run the test";
    EXPECT_EQ(ctest.status, row.passes ? 0 : 8);
    EXPECT_NE(ctest.output.find(row.passes ? "100% tests passed, 0 tests failed out of 1"
                                           : "0% tests passed, 1 tests failed out of 1"),
              std::string::npos);
    for (const std::string& line : row.says)
        EXPECT_NE(ctest.output.find(line), std::string::npos) << "missing: " << line;
    EXPECT_EQ(ctest.output.find(GUARD_SAYS) != std::string::npos, row.guardSays);
    // Whatever the program did, the guard leaves no mark behind.
    EXPECT_TRUE(std::filesystem::is_empty(marks));
}

const std::string PROBES_OWN_CHECK = "the probe's own check";

INSTANTIATE_TEST_SUITE_P(
    Probe, EndGuardInCTest,
    ::testing::Values(
        ProbeRow{"Exit",
                 "EndsEarly.ByExitWithStatusZero",
                 false,
                 true,
                 {"end_guard: the command was: " PROBE_PROGRAM
                  " --gtest_filter=EndsEarly.ByExitWithStatusZero"}},
        ProbeRow{"QuickExit",
                 "EndsEarly.ByQuickExitWithStatusZero",
                 false,
                 true,
                 {"end_guard: the command was: " PROBE_PROGRAM
                  " --gtest_filter=EndsEarly.ByQuickExitWithStatusZero"}},
        ProbeRow{"TheLaunchersEndAtOnce",
                 "EndsEarly.ByTheLaunchersEndAtOnce",
                 false,
                 false,
                 {"EndsEarly.ByTheLaunchersEndAtOnce fails: the code under test ended the process "
                  "at once with status 0 before the test reached its end."}},
        // Only the process that took the mark takes it off.
        ProbeRow{"ACopyOfItReachedTheEnd",
                 "EndsEarly.AfterACopyOfItReachedTheProgramsEnd",
                 false,
                 true,
                 {"reached the program's end; the end guard's mark is left to process "}},
        ProbeRow{"ReachesItsEnd", "RunsToItsEnd.AndPasses", true, false, {}},
        ProbeRow{"FailsByItsOwnCheck",
                 "RunsToItsEnd.AndFailsByItsOwnCheck",
                 false,
                 false,
                 {PROBES_OWN_CHECK}},
        // Failed tests keep the mark, whatever status comes after them.
        ProbeRow{"FailsThenAnExitHandlerEndsWithZero",
                 "RunsToItsEnd.AndFailsThenAnExitHandlerEndsWithStatusZero",
                 false,
                 true,
                 {PROBES_OWN_CHECK}},
        ProbeRow{"FailsThenAStaticDestructorEndsWithZero",
                 "RunsToItsEnd.AndFailsThenAStaticDestructorEndsWithStatusZero",
                 false,
                 true,
                 {PROBES_OWN_CHECK}},
        ProbeRow{"ItsMarkCannotBeTakenOff",
                 "RunsToItsEnd.AndPassesButItsMarkCannotBeTakenOff",
                 false,
                 false,
                 {"The tests passed, but the end guard's mark ",
                  " could not be taken off (Read-only file system): the run counts as failed."}}),
    [](const ::testing::TestParamInfo<ProbeRow>& info) { return std::string(info.param.name); });

// What a folder holds: each name with its text, "link to" its target, or
// "folder".
std::map<std::string, std::string> holdings(const std::filesystem::path& folder) {
    std::map<std::string, std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            held[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            held[name] = "folder";
        else
            held[name] = readFile(entry.path());
    }
    return held;
}

// A passing program run by hand, with the variable naming what a developer
// had at hand: only a mark as the guard makes it is taken off.
TEST(EndMark, OnlyTheGuardsMarkIsTakenOff) {
    const std::string text = END_MARK_TEXT;
    const std::string markName = std::string(END_MARK_NAME_PREFIX) + "a1b2c3";
    const struct {
        const char* what;
        // Made in the folder; the variable names the path it answers.
        std::function<std::filesystem::path(const TempDir&)> make;
        bool takenOff;
    } cases[] = {
        {"the guard's mark", [&](const TempDir& d) { return d.write(markName, text); }, true},
        {"any file", [&](const TempDir& d) { return d.write("notes.txt", "keep me\n"); }, false},
        {"an empty folder",
         [&](const TempDir& d) {
             std::filesystem::create_directory(d / "empty");
             return d / "empty";
         },
         false},
        {"a file of the mark's name",
         [&](const TempDir& d) { return d.write(markName, "keep me\n"); }, false},
        {"the mark's text under another name",
         [&](const TempDir& d) { return d.write("notes.txt", text); }, false},
        {"a link to a mark",
         [&](const TempDir& d) {
             const std::filesystem::path link = d / (std::string(END_MARK_NAME_PREFIX) + "link");
             std::filesystem::create_symlink(d.write(markName, text), link);
             return link;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        const std::filesystem::path named = c.make(folder);
        std::map<std::string, std::string> left = holdings(folder.path());
        if (c.takenOff)
            left.erase(named.filename().string());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(END_MARK_VARIABLE, qpath(named));
        const Ended probe =
            run(PROBE_PROGRAM, {"--gtest_filter=RunsToItsEnd.AndPasses"}, {}, environment);
        EXPECT_EQ(probe.status, 0) << probe.errors;
        const std::string line = std::string(END_MARK_VARIABLE) + " names " + named.string() +
                                 ", which is no mark of the end guard: it is left in place.\n";
        EXPECT_EQ(probe.errors.find(line) != std::string::npos, !c.takenOff) << probe.errors;
        EXPECT_EQ(holdings(folder.path()), left);
    }
}

// The guard ends as the program did, but for status 0 before the program's
// end; a signal ends it too, as CTest then says.
TEST(EndGuard, EndsAsTheProgramDidButForStatusZeroBeforeItsEnd) {
    const std::string takeOff = std::string("rm -f \"$") + END_MARK_VARIABLE + "\"; ";
    const struct {
        const char* what;
        QStringList arguments;
        int status;  // -1: ended by a signal
        bool saysSo;
    } cases[] = {
        {"reached its end", {"sh", "-c", QString::fromStdString(takeOff + "exit 0")}, 0, false},
        {"reached its end and failed",
         {"sh", "-c", QString::fromStdString(takeOff + "exit 3")},
         3,
         false},
        {"killed", {"sh", "-c", QString::fromStdString(takeOff + "kill -TERM $$")}, -1, false},
        {"ended with 0 before its end", {"sh", "-c", "exit 0"}, 1, true},
        {"failed before its end", {"sh", "-c", "exit 3"}, 3, false},
        {"no program", {}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended guard = run(END_GUARD, c.arguments);
        EXPECT_EQ(guard.status, c.status) << guard.errors;
        EXPECT_EQ(guard.errors.find(GUARD_SAYS) != std::string::npos, c.saysSo) << guard.errors;
    }
}

// Only the system's word that the mark is gone ends a run with status 0:
// here its folder has become a file, so it cannot be looked at.
TEST(EndGuard, AMarkThatCannotBeLookedAtIsNoEnd) {
    const TempDir root;
    const std::filesystem::path marks = root / "marks";
    std::filesystem::create_directory(marks);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", qpath(marks));
    const Ended guard =
        run(END_GUARD, {"sh", "-c", "rm -rf \"$TMPDIR\" && touch \"$TMPDIR\""}, {}, environment);
    EXPECT_EQ(guard.status, 1) << guard.errors;
    EXPECT_NE(guard.errors.find(GUARD_SAYS), std::string::npos) << guard.errors;
}

// Taking the mark out of the environment while another thread runs could
// free the array that thread reads: the program ends instead.
TEST(EndGuardDeathTest, TheMarkIsTakenOnlyWhileTheProcessHasOneThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto takeBesideAThread = [] {
        std::thread([] {
            while (true)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        takeEndMarkAlone();
    };
    EXPECT_EXIT(takeBesideAThread(), ::testing::ExitedWithCode(1),
                "The end guard's mark must be taken before the test program starts a thread\\.");
}

// Every test the suite registers, as CTest lists it.
nlohmann::json suiteTests() {
    const Ended listing = run(CTEST_COMMAND, {"--show-only=json-v1"}, BUILD_FOLDER);
    EXPECT_EQ(listing.status, 0) << listing.errors;
    const nlohmann::json tests = nlohmann::json::parse(listing.output).at("tests");
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string selfName = std::string(self->test_suite_name()) + "." + self->name();
    bool selfListed = false;
    for (const nlohmann::json& test : tests)
        selfListed = selfListed || test.at("name") == selfName;
    EXPECT_TRUE(selfListed) << "the listing is not the suite's";
    return tests;
}

TEST(Suite, EveryTestRunsUnderTheEndGuard) {
    // Steps that run no test program: CMake scripts that make and end the
    // wine server, and libFuzzer's own main, driven by a script.
    const std::map<std::string, std::string> unguarded = {
        {"startup_wine_prefix", "a CMake script"},
        {"startup_wine_server_end", "a CMake script"},
        {"fuzz_update_manifest", "libFuzzer's own main"},
    };
    for (const nlohmann::json& test : suiteTests()) {
        const std::string name = test.at("name");
        if (unguarded.count(name))
            continue;
        const nlohmann::json command = test.value("command", nlohmann::json::array());
        EXPECT_TRUE(!command.empty() && command.at(0) == END_GUARD)
            << name << " runs " << command.dump();
    }
}

TEST(Suite, TestNamesHoldNoParameterValue) {
    // A row's value without a printer shows as its bytes, pointers among
    // them; a row known only by its number says nothing to a reader.
    const QRegularExpression byNumberOnly(QStringLiteral("/[0-9]+$"));
    for (const nlohmann::json& test : suiteTests()) {
        const QString name = QString::fromStdString(test.at("name").get<std::string>());
        EXPECT_FALSE(name.contains('#') || name.contains(QStringLiteral("byte object")) ||
                     name.contains(QStringLiteral("GetParam")))
            << name.toStdString();
        EXPECT_FALSE(byNumberOnly.match(name).hasMatch()) << name.toStdString();
    }
}

}  // namespace
}  // namespace launcher::test
