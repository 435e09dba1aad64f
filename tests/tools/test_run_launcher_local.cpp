// The README's run commands refuse to start without a display (for the
// local road: one that the private network namespace can reach) before they
// install or build anything; the local road names the end-to-end test that
// shows the same road.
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

struct ScriptRun {
    int exitCode = -1;
    std::string output;  // standard error, then standard output
};

ScriptRun runScript(const char* path, const Case& c) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");  // the tests' offscreen would need no display
    if (c.display)
        environment.insert("DISPLAY", c.display);
    // A folder that cannot be made: a build that gets past the check fails
    // at once, and the messages show the folder.
    environment.insert("BUILD_DIR", "/dev/null/velmora-build");
    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(path, c.argument ? QStringList{c.argument} : QStringList{});
    EXPECT_TRUE(script.waitForFinished(30'000));
    ScriptRun run;
    run.exitCode = script.exitCode();
    run.output =
        script.readAllStandardError().toStdString() + script.readAllStandardOutput().toStdString();
    // Neither the set-up nor the build has started.
    EXPECT_EQ(run.output.find("setup:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("building"), std::string::npos) << run.output;
    return run;
}

class RunLauncherLocal : public testing::TestWithParam<Case> {};

TEST_P(RunLauncherLocal, RefusesEarlyAndSaysWhy) {
    const Case& c = GetParam();
    const ScriptRun run = runScript(RUN_LAUNCHER_LOCAL, c);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    if (c.exitCode == 1) {
        EXPECT_NE(run.output.find("ctest -L e2e -R PlayerRoad"), std::string::npos) << run.output;
    }
    if (c.exitCode == 2) {
        EXPECT_NE(run.output.find("--fresh   forget the demo's saved logins (not the live "
                                  "servers'), then start from an empty install folder"),
                  std::string::npos)
            << run.output;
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

class RunLauncher : public testing::TestWithParam<Case> {};

TEST_P(RunLauncher, RefusesBeforeBuildingAndSaysWhy) {
    const Case& c = GetParam();
    const ScriptRun run = runScript(RUN_LAUNCHER, c);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLauncher,
    testing::Values(Case{"NoDisplay", nullptr, nullptr, 1, "no display: DISPLAY is not set"},
                    Case{"EmptyDisplay", "", "--dev", 1, "no display: DISPLAY is not set"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
