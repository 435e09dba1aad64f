// The README's run command refuses to start without a display that the
// private network namespace can reach, before it installs or builds
// anything, and names the end-to-end test that shows the same road.
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    const char* display;  // nullptr: not set
    const char* argument;
    int exitCode;
    const char* says;
};

class RunLauncherLocal : public testing::TestWithParam<Case> {};

TEST_P(RunLauncherLocal, RefusesEarlyAndSaysWhy) {
    const Case& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    if (c.display)
        environment.insert("DISPLAY", c.display);
    // Would show what runs, should anything get past the check.
    environment.insert("BUILD_DIR", "/nonexistent/velmora-build");
    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(RUN_LAUNCHER_LOCAL, c.argument ? QStringList{c.argument} : QStringList{});
    ASSERT_TRUE(script.waitForFinished(30'000));
    const std::string output =
        script.readAllStandardError().toStdString() + script.readAllStandardOutput().toStdString();
    EXPECT_EQ(script.exitCode(), c.exitCode) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    if (c.exitCode == 1) {
        EXPECT_NE(output.find("ctest -L e2e -R PlayerRoad"), std::string::npos) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLauncherLocal,
    testing::Values(Case{"NoDisplay", nullptr, nullptr, 1, "no display: DISPLAY is not set"},
                    Case{"EmptyDisplay", "", nullptr, 1, "no display: DISPLAY is not set"},
                    Case{"OverTcp", "localhost:10.0", nullptr, 1,
                         "display localhost:10.0 is not on this machine's socket files"},
                    Case{"NoSocketFile", ":64999", nullptr, 1,
                         "display :64999 has no socket file /tmp/.X11-unix/X64999"},
                    Case{"UnknownArgument", ":0", "--bogus", 2, "unknown argument --bogus"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
