// The process's own argument list, read back by a child of this test
// program that is started with a known one.
#include "launcher/platform/ProcessInfo.h"
#include "launcher/platform/Spawn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace launcher::platform {
namespace {

constexpr const char* REPORT_VARIABLE = "VELMORA_TEST_ARGUMENTS_REPORT";

std::string ownProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// In the child: writes what it reads of its own arguments, NUL after each.
TEST(ProcessArguments, ReportOwn) {
    const char* report = std::getenv(REPORT_VARIABLE);
    if (!report)
        GTEST_SKIP() << "only run as the child of ArgumentsOfEveryLengthComeBackWhole";
    std::ofstream out(report, std::ios::binary);
    for (const auto& argument : processArguments())
        out << argument << '\0';
}

TEST(ProcessArguments, ArgumentsOfEveryLengthComeBackWhole) {
    test::TempDir dir;
    // Empty ones, blanks, and a list longer than any one piece of the read.
    std::vector<std::string> extra = {"", "two words", std::string(5000, 'x'), "", "last"};
    for (int i = 0; i < 300; ++i)
        extra.push_back("argument-" + std::to_string(i));
    const std::string program = ownProgram();
    std::vector<std::string> arguments = {program, "--gtest_filter=ProcessArguments.ReportOwn"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    const auto report = dir / "report";
    SpawnOptions options;
    options.environment = withVariables(currentEnvironment(), {{REPORT_VARIABLE, report.string()}});
    const auto status = runProcess(arguments, options);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(status.value(), 0);

    const std::vector<std::string>& expected = arguments;
    const std::string bytes = test::readFile(report);
    std::vector<std::string> got;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\0', start);
        got.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace launcher::platform
