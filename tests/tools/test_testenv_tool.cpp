// velmora-testenv as scripts/demo-install.sh runs it: a real child process
// whose status tells the script what to do (0: the service on standard
// output; 1: the launcher there uses the live servers; 2: a usage error), so
// each argument list is checked for its status and for all that it prints.
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::test::TempDir;

// The demo's file: a domain under .test and a CA bundle name, which SetUp writes into each folder
// that should end with status 0 and the SERVICE line.
const std::string WRITTEN = R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})";
const std::string SERVICE = "Velmora (TEST velmora.test)\n";
const std::string USAGE = "usage: velmora-testenv [--] FOLDER\n";
const std::string NEEDS_ONE = "velmora-testenv: needs one install folder\n" + USAGE;

// One argument list and everything the tool must do with it: its exit status and the exact bytes
// of standard output and standard error, which are compared whole rather than searched.
struct Row {
    const char* name;
    std::vector<const char*> arguments;
    int status;
    std::string out;
    std::string err;
};

// GoogleTest prints a parameter through a PrintTo it can find, so a failing case names its row
// instead of dumping the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The instantiation below uses each name as a test name, so the names must stay unique and hold
// only letters, digits or underscores.
const Row ROWS[] = {
    {"AFolderOfTheDemo", {"demo"}, 0, SERVICE, ""},
    {"AFolderAfterDashes", {"--", "demo"}, 0, SERVICE, ""},
    {"ADashedFolderAfterDashes", {"--", "-demo"}, 0, SERVICE, ""},
    {"AFolderNamedDashes", {"--", "--"}, 0, SERVICE, ""},
    {"NoFile",
     {"live"},
     1,
     "",
     "velmora-testenv: there is no regular file live/test-environment.json: the launcher there "
     "uses the live servers\n"},
    {"AFileTheLauncherIgnores",
     {"ignored"},
     1,
     "",
     "velmora-testenv: the launcher there ignores ignored/test-environment.json (domain must be a "
     "host name ending in .test, not 'example.com') and uses the live servers\n"},
    {"NoArgument", {}, 2, "", NEEDS_ONE},
    {"DashesAlone", {"--"}, 2, "", NEEDS_ONE},
    {"AnEmptyName", {""}, 2, "", NEEDS_ONE},
    {"TwoFolders", {"demo", "live"}, 2, "", NEEDS_ONE},
    {"TwoFoldersAfterDashes", {"--", "demo", "live"}, 2, "", NEEDS_ONE},
    // Never read as a folder, though one of that name holds the demo's file.
    {"ADashedFolderAlone",
     {"-demo"},
     2,
     "",
     "velmora-testenv: unknown option -demo (a folder whose name starts with \"-\" goes after "
     "--)\n" +
         USAGE},
    {"AnOptionBeforeAFolder",
     {"--help", "demo"},
     2,
     "",
     "velmora-testenv: unknown option --help (a folder whose name starts with \"-\" goes after "
     "--)\n" +
         USAGE},
};

class TestenvTool : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // Each of these three names holds the demo's file, so any row that gets the tool to read
        // one of them as a folder ends with status 0; "-demo" and "--" are read as folders only
        // after the dashes.
        for (const char* folder : {"demo", "-demo", "--"}) {
            work.write(std::string(folder) + "/test-environment.json", WRITTEN);
            work.write(std::string(folder) + "/test-environment-ca.pem", "never read here\n");
        }
        // "live" exists but has no test-environment.json, and "ignored" has one whose example.com
        // domain the tool refuses; both rows end with status 1.
        work.write("live/game", "");
        work.write("ignored/test-environment.json",
                   R"({"domain": "example.com", "ca_bundle": "test-environment-ca.pem"})");
        work.write("ignored/test-environment-ca.pem", "never read here\n");
    }

    TempDir work;
};

TEST_P(TestenvTool, EndsWithItsStatusAndSaysSo) {
    const Row& row = GetParam();
    QStringList arguments;
    // Each argument goes in as given, so AnEmptyName hands the tool one real empty argument rather
    // than none.
    for (const char* argument : row.arguments)
        arguments << QString::fromUtf8(argument);
    QProcess tool;
    // The folder arguments are relative, so they resolve inside the temporary folder that SetUp
    // filled.
    tool.setWorkingDirectory(QString::fromStdString(work.str()));
    tool.start(TESTENV_TOOL, arguments);
    ASSERT_TRUE(tool.waitForFinished(launcher::test::FAULT_BOUND_MS))
        << tool.errorString().toStdString();
    // NormalExit rules out a death by signal before the status is compared.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), row.status);
    EXPECT_EQ(tool.readAllStandardOutput().toStdString(), row.out);
    EXPECT_EQ(tool.readAllStandardError().toStdString(), row.err);
}

INSTANTIATE_TEST_SUITE_P(Arguments, TestenvTool, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
