// scripts/run-launcher-local.sh past its display check, to its end: the
// set-up, the build, the demo reset and the namespace runner with the local
// game service, all real, on an Xvfb display and inside
// tests/support/with-secret-service.sh (a private keyring). Three things
// stand in, through what the script and its tools read anyway: the build
// folder (BUILD_DIR) is a CMake build of a small project of the test's own,
// whose targets carry the README's names and put the built game service,
// demo content and velmora-testenv in their places, so that only what the
// script asks for is there and nothing long is built; the launcher is a
// short program that notes where it ran; and apt-get and sudo on the search
// path refuse, so that no package is ever installed here (CI installs them
// first).
#include "tests/logins/SecretTool.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/tools/DemoKeyring.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::test::FAULT_BOUND_MS;
using launcher::test::qpath;
using launcher::test::readFile;
using launcher::test::runProcess;
using launcher::test::secretToolStore;
using launcher::test::secretToolUsernames;
using launcher::test::TempDir;
using launcher::test::XvfbDisplay;
namespace fs = std::filesystem;

using namespace launcher::test::demokeyring;

struct Road {
    const char* name;
    QStringList arguments;
    bool fresh;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

const Road ROADS[] = {
    {"Fresh", {"--fresh"}, true},
    {"Again", {}, false},
};

// The script's run, in a process group of its own: whatever is left of it
// is ended with the object, first as Ctrl+C would (the runner then ends the
// launcher's process group and the service), then by force.
class ScriptRun {
public:
    ScriptRun(const QStringList& arguments, const QProcessEnvironment& environment) {
        m_script.setProcessEnvironment(environment);
        m_script.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_script.start(RUN_LAUNCHER_LOCAL, arguments);
        m_started = m_script.waitForStarted(FAULT_BOUND_MS);
    }
    ~ScriptRun() {
        if (m_started && m_script.state() != QProcess::NotRunning) {
            const pid_t group = static_cast<pid_t>(m_script.processId());
            ::kill(-group, SIGTERM);
            if (!m_script.waitForFinished(FAULT_BOUND_MS))
                ::kill(-group, SIGKILL);
            m_script.waitForFinished();
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Its status once it has ended by itself (-1 otherwise), and all it
    // said, standard error first.
    int finish(std::string& said) {
        EXPECT_TRUE(m_started) << m_script.errorString().toStdString();
        const bool ended = m_started && m_script.waitForFinished(FAULT_BOUND_MS);
        EXPECT_TRUE(ended) << "the script did not end";
        said = m_script.readAllStandardError().toStdString() +
               m_script.readAllStandardOutput().toStdString();
        if (!ended || m_script.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_script.exitCode();
    }

private:
    QProcess m_script;
    bool m_started = false;
};

class LocalRoad : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        ASSERT_NE(qEnvironmentVariable("XDG_CONFIG_HOME"), QString());
        putStandInBuild();
        putStandInLauncher();
        for (const char* tool : {"apt-get", "sudo"}) {
            const fs::path refuser = work.write(
                std::string("bin/") + tool, std::string("#!/bin/sh\necho \"stand-in: no ") + tool +
                                                " in this test\" >&2\nexit 1\n");
            fs::permissions(refuser, fs::perms::owner_all);
        }
        putEarlierRun();
    }

    // A build folder of the test's own project: each target that the script
    // may name puts one built part where the real build has it.
    void putStandInBuild() {
        const std::string project = R"(cmake_minimum_required(VERSION 3.20)
project(LocalRoadStandIns NONE)
function(stand_in target source place)
  get_filename_component(folder "${CMAKE_BINARY_DIR}/${place}" DIRECTORY)
  add_custom_target(${target}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${CMAKE_COMMAND}" -E create_symlink "${source}" "${CMAKE_BINARY_DIR}/${place}")
endfunction()
stand_in(MORVALauncher ")" + (work / "standin-launcher").string() +
                                    R"(" MORVALauncher/MORVALauncher)
stand_in(velmora-gameservice ")" SERVICE_PATH R"(" tools/gameservice/velmora-gameservice)
stand_in(gameservice-demo-content ")" DEMO_CONTENT R"(" tools/gameservice/demo-content)
stand_in(velmora-testenv ")" TESTENV_TOOL R"(" tools/testenv/velmora-testenv)
)";
        work.write("project/CMakeLists.txt", project);
        const launcher::test::ProcessRun configure =
            runProcess("cmake", {"-S", qpath(work / "project"), "-B", qpath(build), "-G", "Ninja"});
        ASSERT_EQ(configure.exitCode, 0) << configure.output;
    }

    // Notes where it ran, on which display, and what the runner wrote
    // beside it; ends at once.
    void putStandInLauncher() {
        const fs::path launcher =
            work.write("standin-launcher",
                       "#!/bin/sh\n{\n  echo \"ran in $(pwd) with $# argument(s)\"\n"
                       "  xdpyinfo >/dev/null 2>&1 && echo \"display $DISPLAY answers\"\n"
                       "  cat test-environment.json\n} >'" +
                           ran.string() + "' 2>&1\n");
        fs::permissions(launcher, fs::perms::owner_all);
    }

    // What an earlier run of the road leaves: the test environment that the
    // runner wrote, the game it patched, a login saved there; beside it a
    // login of the live servers and one of another test domain.
    void putEarlierRun() {
        work.write("demo/install/test-environment.json",
                   R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})");
        work.write("demo/install/test-environment-ca.pem", "an earlier run's CA\n");
        work.write("demo/install/test-environment-settings.ini", "[logins]\naccounts=player\n");
        work.write("demo/install/morva", "the game\n");
        work.write("demo/install/MORVALauncher", "an older launcher\n");
        secretToolStore(DEMO, "player", "the demo's");
        secretToolStore(LIVE, "amy", "the live servers'");
        secretToolStore(OTHER_DOMAIN, "player", "another domain's");
    }

    std::vector<std::string> installFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(install))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir work;
    const fs::path build = work / "build";
    const fs::path install = work / "demo/install";
    const fs::path ran = work / "launcher-ran";
};

}  // namespace

// The road to its end: the launcher starts in the install folder with the
// test environment of the local service, on the display. With --fresh the
// demo reset has forgotten the demo's saved login and emptied the folder
// first; without, the folder and the login stay. The live servers' login and
// another domain's stay either way.
TEST_P(LocalRoad, BuildsResetsAndStartsTheLauncher) {
    const Road& road = GetParam();
    const XvfbDisplay display;
    QProcessEnvironment environment = display.environment();
    environment.insert("BUILD_DIR", qpath(build));
    environment.insert("VELMORA_DEMO_DIR", qpath(work / "demo"));
    environment.insert("PATH", qpath(work / "bin") + ":" + environment.value("PATH"));

    std::string said;
    const int status = ScriptRun(road.arguments, environment).finish(said);
    ASSERT_EQ(status, 0) << said;

    EXPECT_EQ(readFile(ran),
              "ran in " + fs::canonical(install).string() + " with 0 argument(s)\ndisplay " +
                  display.name() + " answers\n" +
                  R"({"domain": "velmora.test", "ca_bundle": "test-environment-ca.pem"})"
                  "\n");
    const std::vector<std::string> left =
        road.fresh
            ? std::vector<std::string>{"MORVALauncher", "test-environment-ca.pem",
                                       "test-environment.json"}
            : std::vector<std::string>{"MORVALauncher", "morva", "test-environment-ca.pem",
                                       "test-environment-settings.ini", "test-environment.json"};
    EXPECT_EQ(installFiles(), left);
    EXPECT_EQ(readFile(install / "MORVALauncher"), readFile(work / "standin-launcher"));
    // Put there by the runner, from the service that answered for this run.
    EXPECT_EQ(readFile(install / "test-environment-ca.pem"),
              readFile(work / "demo/service/ca.pem"));
    EXPECT_EQ(secretToolUsernames(DEMO),
              road.fresh ? std::vector<std::string>() : std::vector<std::string>{"player"});
    EXPECT_EQ(secretToolUsernames(LIVE), std::vector<std::string>{"amy"});
    EXPECT_EQ(secretToolUsernames(OTHER_DOMAIN), std::vector<std::string>{"player"});
    if (road.fresh) {
        EXPECT_NE(said.find("demo-install: forgetting the demo's saved logins (the keyring's "
                            "passwords of \"" +
                            DEMO + "\")"),
                  std::string::npos)
            << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, LocalRoad, ::testing::ValuesIn(ROADS),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });
