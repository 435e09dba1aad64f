// OpenSSL's exit handler stays off in the launcher and in the test programs:
// each program here uses OpenSSL after its set-up, as the workers do, and
// ends with a status of its own if OpenSSL then cleans up at exit.
#include "tests/globals/OpenSslExitWatch.h"
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace launcher::test {
namespace {

TEST(LibraryCleanup, OpenSslCleansNothingUpAtExit) {
    const struct {
        const char* what;
        const char* program;
    } cases[] = {
        {"the entry routine", CLEANUP_CHILD_ENTRY},
        {"a program with the loopback service", CLEANUP_CHILD_SERVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir config;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.str()));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(QString::fromStdString(config.str()));
        child.start(c.program, {});
        ASSERT_TRUE(child.waitForFinished(60'000)) << child.errorString().toStdString();
        const std::string output =
            (child.readAllStandardOutput() + child.readAllStandardError()).toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_NE(child.exitCode(), OPENSSL_CLEANED_UP_AT_EXIT) << "OpenSSL cleaned up at exit";
        EXPECT_EQ(child.exitCode(), 0) << output;
    }
}

}  // namespace
}  // namespace launcher::test
