// scripts/in-test-network.sh: the game service program in a private network
// namespace, where the .test domain leads to it, and the launcher's patcher
// (velmora-patchrun beside a test-environment.json) patching from inside;
// ended by a signal, the runner ends what runs inside.

#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GameServiceFixture.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString arg(const fs::path& path) {
    return QString::fromStdString(path.string());
}

ToolRun runner(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return runTool(RUNNER_PATH, arguments, environment, {}, 120'000);
}

TEST(InTestNetwork, PatchRunOfTheLauncherReachesTheServiceByItsTestDomain) {
    TestContent content;
    TempDir work;
    const fs::path install = work / "install";
    const fs::path game = work / "game";
    fs::create_directories(install);
    fs::create_directories(game);
    // A copy beside test-environment.json, as a launcher install would be.
    fs::copy_file(PATCHRUN_PATH, install / "velmora-patchrun");
    const fs::path old = work.write("world-v1.bin", TestContent::worldV1());
    work.write("inside.sh",
               "cd \"$1\"\n"
               "./velmora-patchrun --game-dir \"$2\" > run1.txt 2>&1; echo $? > run1.rc\n"
               "cp \"$3\" \"$2/data/world.bin\"\n"
               "./velmora-patchrun --game-dir \"$2\" > run2.txt 2>&1; echo $? > run2.rc\n"
               "curl --silent --show-error --cacert test-environment-ca.pem "
               "https://www.velmora.test/ > site.txt 2>&1\n");

    const ToolRun run =
        runner({"--service", SERVICE_PATH, "--content", arg(content.path()), "--state",
                arg(work / "state"), "--test-environment", arg(install), "--", "sh",
                arg(work / "inside.sh"), arg(install), arg(game), arg(old)});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const auto read = [&](const char* name) { return readFile(install / name); };
    EXPECT_EQ(read("run1.rc"), "0\n") << read("run1.txt");
    EXPECT_EQ(read("run2.rc"), "0\n") << read("run2.txt");
    for (const char* line : {"signal serverVersion Server v2.5.0", "signal showRelease true"}) {
        EXPECT_NE(read("run1.txt").find(line), std::string::npos) << line << read("run1.txt");
    }
    EXPECT_EQ(read("run1.txt").find("Failed to fetch release notes feed"), std::string::npos);
    EXPECT_NE(read("run2.txt").find(":LauncherPatcher: Patch applied successfully for world.bin_"),
              std::string::npos)
        << read("run2.txt");
    EXPECT_EQ(readFile(game / "data/world.bin"), TestContent::worldV2());
    EXPECT_EQ(readFile(game / "data/shared.txt"), TestContent::sharedV2());
    EXPECT_EQ(read("site.txt"), "<h1>Velmora</h1>");

    // The service answered for the test domain's hosts, and has stopped.
    const std::string record = readFile(work / "state/requests.jsonl");
    for (
        const char* request :
        {R"({"host":"download.velmora.test","method":"GET","path":"/linux2/patcher.json","status":200)",
         R"({"host":"api.velmora.test","method":"GET","path":"/releases/feed/","status":200)",
         R"("path":"/common/patches/world.bin_)"}) {
        EXPECT_NE(record.find(request), std::string::npos) << request << "\n" << record;
    }
    EXPECT_NE(readFile(work / "state/service.log").find(":GameService: Stopping (signal 15)"),
              std::string::npos);
    EXPECT_EQ(readFile("/etc/hosts").find("velmora.test"), std::string::npos);
}

TEST(InTestNetwork, HostsLeadToLoopbackOnlyInside) {
    const ToolRun run = runner({"--domain", "qa.velmora.test", "--host", "extra.velmora.test", "--",
                                "getent", "hosts", "api.qa.velmora.test", "extra.velmora.test"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("127.0.0.1 ", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    // The command's own exit status comes back.
    EXPECT_EQ(runner({"--", "sh", "-c", "exit 7"}).exitCode, 7);
}

// Ended by a signal, the runner ends its command with what the command
// started, then the service, and exits with the signal's status.
TEST(InTestNetwork, ASignalEndsTheCommandWithWhatItStartedAndThenTheService) {
    TestContent content;
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        TempDir work;
        const fs::path pids = work / "pids";
        QProcess run;
        // Whatever fails, nothing that this case started stays running.
        std::vector<pid_t> started;
        const auto leaveNothing = qScopeGuard([&] {
            for (const pid_t pid : started) {
                if (processRuns(pid))
                    ::kill(pid, SIGKILL);
            }
        });
        // Bash cannot trap a signal that it was started with ignored, as a
        // test program started in the background by a shell has SIGINT.
        run.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        // The command starts a child of its own, notes both, and waits.
        run.start(
            RUNNER_PATH,
            {"--service", SERVICE_PATH, "--content", arg(content.path()), "--state",
             arg(work / "state"), "--", "sh", "-c",
             "sleep 600 & echo \"$$ $!\" > \"$0.new\"; mv \"$0.new\" \"$0\"; wait", arg(pids)});
        ASSERT_TRUE(run.waitForStarted());
        const auto runner = pid_t(run.processId());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(pids); }, 60s))
            << run.readAll().toStdString();
        pid_t command = 0;
        pid_t child = 0;
        std::istringstream(readFile(pids)) >> command >> child;
        std::vector<pid_t> service = childrenOf(runner);
        std::erase(service, command);
        started = service;
        started.insert(started.end(), {command, child});
        ASSERT_EQ(service.size(), 1u);
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(service[0]) + "/exe"),
                  fs::canonical(SERVICE_PATH));

        ASSERT_EQ(::kill(runner, c.signal), 0);
        EXPECT_TRUE(run.waitForFinished(30'000)) << "the runner still runs";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode) << run.readAll().toStdString();
        // The runner collected the command and the service before it ended;
        // the command's child, an orphan by then, was sent its end.
        EXPECT_FALSE(processRuns(command));
        EXPECT_FALSE(processRuns(service[0]));
        EXPECT_TRUE(waitUntil([&] { return !processRuns(child); }));
        EXPECT_NE(readFile(work / "state/service.log").find(":GameService: Stopping (signal 15)"),
                  std::string::npos);
    }
}

TEST(InTestNetwork, AsAnOrdinaryUserItMakesAUserNamespace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user; other tests run it as this user";
    TestContent content;
    TempDir work;
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    fs::permissions(work.path(), fs::perms::all);
    fs::permissions(content.path(), readable);
    // Copies that user can read: the checkout and its build may lie in a
    // folder that only their owner can enter, as a Debian home (0700) is.
    TempDir tools;
    fs::permissions(tools.path(), readable);
    fs::copy_file(RUNNER_PATH, tools / "in-test-network.sh");
    fs::copy_file(SERVICE_PATH, tools / "velmora-gameservice");
    fs::copy_file(SERVICE_LIBRARY, tools / SERVICE_LIBRARY_NAME);
    for (const char* name : {"in-test-network.sh", "velmora-gameservice", SERVICE_LIBRARY_NAME})
        fs::permissions(tools / name, readable);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", arg(tools.path()));
    const ToolRun run =
        runTool("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups",
                 arg(tools / "in-test-network.sh"), "--service", arg(tools / "velmora-gameservice"),
                 "--content", arg(content.path()), "--state", arg(work / "state"), "--", "sh", "-c",
                 "id -u; curl --silent --cacert \"$0\" https://api.velmora.test/releases/feed/",
                 arg(work / "state/ca.pem")},
                environment);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Root inside the user namespace, the user outside it.
    EXPECT_EQ(run.out, "0\n[{\"version\":\"v2.5.0\"}]\n");
    EXPECT_EQ(fs::status(work / "state/requests.jsonl").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
}

TEST(InTestNetwork, WithoutNamespacePermissionsItSaysWhatIsMissing) {
    TempDir tools;
    const auto unshare = tools.write("unshare",
                                     "#!/bin/sh\n"
                                     "echo 'unshare: unshare failed: Operation not permitted' >&2\n"
                                     "exit 1\n");
    fs::permissions(unshare, fs::perms::owner_all);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", arg(tools.path()) + ":" + environment.value("PATH"));
    const ToolRun run = runner({"--", "true"}, environment);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("in-test-network: cannot make a private network namespace: unshare: "
                           "unshare failed: Operation not permitted"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(::geteuid() == 0 ? "as root this needs the capability CAP_SYS_ADMIN"
                                            : "without root this needs unprivileged user "
                                              "namespaces"),
              std::string::npos)
        << run.err;
}

TEST(InTestNetwork, UsageErrorsAndAServiceThatCannotStartAreReported) {
    TestContent broken;
    broken.write("accounts.json", "{}");
    TempDir state;
    struct Case {
        QStringList arguments;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> table{
        {{}, 2, "in-test-network: no command given"},
        {{"--domain", "velmora.example", "true"},
         2,
         "--domain must be a host name ending in .test"},
        {{"--service", SERVICE_PATH, "true"}, 2, "--service needs --content"},
        {{"--content", arg(broken.path()), "true"},
         2,
         "--content and --service-arg go with --service"},
        {{"--test-environment", arg(state.path()), "true"},
         2,
         "--test-environment goes with --service"},
        {{"--update-key", std::string(64, 'a').c_str(), "true"},
         2,
         "--update-key goes with --test-environment"},
        {{"--service", SERVICE_PATH, "--content", arg(broken.path()), "--test-environment",
          arg(state.path()), "--update-key", std::string(64, 'A').c_str(), "true"},
         2,
         "--update-key takes 64 lower-case hex characters"},
        {{"--bogus", "true"}, 2, "unknown option --bogus"},
        {{"--namespace-made", "true"}, 2, "--namespace-made is the runner's own"},
        {{"--service", SERVICE_PATH, "--content", arg(broken.path()), "--", "true"},
         4,
         "the game service did not start:\nvelmora-gameservice: " + broken.path().string() +
             "/accounts.json: \"accounts\" must be a list of at least one account"},
    };
    for (const auto& [arguments, exitCode, message] : table) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = runner(arguments);
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace launcher::test
