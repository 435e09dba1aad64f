// The process's own argument list, read back by a child that is started
// with a known one.
#include "launcher/globals/ProcessInfo.h"
#include "launcher/platform/Spawn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher::platform {
namespace {

TEST(ProcessArguments, ArgumentsOfEveryLengthComeBackWhole) {
    test::TempDir dir;
    // Empty ones, blanks, and a list longer than any one piece of the read.
    std::vector<std::string> extra = {"", "two words", std::string(5000, 'x'), "", "last"};
    for (int i = 0; i < 300; ++i)
        extra.push_back("argument-" + std::to_string(i));
    const auto report = dir / "report";
    std::vector<std::string> arguments = {ARGUMENT_REPORTER_PATH, report.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    const auto status = runProcess(arguments);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(status.value(), 0);

    const std::vector<std::string>& expected = arguments;
    const std::string bytes = test::readFile(report);
    std::vector<std::string> got;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\0', start);
        ASSERT_NE(end, std::string::npos) << "the last argument has no NUL after it";
        got.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace launcher::platform
