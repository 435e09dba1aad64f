// velmora-gameservice as a real child process: it starts, answers, logs
// without secrets and stops on SIGTERM; bad input stops it with a clear
// message.

#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GameServiceFixture.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <filesystem>

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

QString arg(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

TEST(GameServiceProgram, ServesUntilSigtermAndLogsWithoutSecrets) {
    TestContent content;
    TempDir state;
    QProcess service;
    // Port 0 lets the service pick a free port; the test learns it from the ready file rather than
    // choosing one that might be taken.
    service.start(SERVICE_PATH,
                  {"--content", arg(content.path()), "--domain", "velmora.localhost", "--port", "0",
                   "--ca-out", arg(state / "ca.pem"), "--record", arg(state / "requests.jsonl"),
                   "--ready-file", arg(state / "ready")});
    ASSERT_TRUE(service.waitForStarted(10'000));
    // waitForStarted only proves the program was executed; the ready file is what shows it is
    // listening, and on timeout its stderr is printed to explain why.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(state / "ready"); }, 30s))
        << service.readAllStandardError().toStdString();
    // The port is the ready file's text up to its first newline, so "41235\n" gives "41235".
    const std::string port = state.read("ready").substr(0, state.read("ready").find('\n'));

    const auto curl = [&](const std::string& host, const std::string& path, QStringList extra) {
        return runTool("curl",
                       QStringList{"--silent", "--cacert", arg(state / "ca.pem"),
                                   QString::fromStdString("https://" + host +
                                                          ".velmora.localhost:" + port + path)}
                           << extra);
    };
    EXPECT_EQ(curl("api", "/releases/feed/", {}).out, "[{\"version\":\"v2.5.0\"}]\n");
    // Secrets go to curl in files, never on its command line.
    state.write("password", "guard-pw");
    state.write("code", SENTINEL_CODE);
    state.write("token", SENTINEL_TOKEN);
    // Curl reads the password and code from files through its name@file form, so they never appear
    // on its command line.
    const auto login = curl("api", "/login/",
                            {"--data-urlencode", "username=guard", "--data-urlencode",
                             "password@" + arg(state / "password"), "--data-urlencode",
                             "gtoken@" + arg(state / "code")});
    EXPECT_NE(login.out.find(SENTINEL_TOKEN), std::string::npos) << login.out;
    // The token opens the gate, and the cookie jar keeps what the service sets so that the next
    // request can present it; --write-out appends the HTTP status to the output.
    const auto gate = curl("download-test", "/auth",
                           {"--data-urlencode", "token@" + arg(state / "token"), "--cookie-jar",
                            arg(state / "jar"), "--write-out", "%{http_code}"});
    EXPECT_NE(gate.out.find("200"), std::string::npos);
    // The body goes to /dev/null, so the output is only the status code and must equal "200"
    // exactly.
    const auto file = curl(
        "download-test", "/linux2/morva_TEST.bz2",
        {"--cookie", arg(state / "jar"), "--write-out", "%{http_code}", "--output", "/dev/null"});
    EXPECT_EQ(file.out, "200");

    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    // Exit code 0 with a normal exit means the service handled SIGTERM and did not die by it.
    ASSERT_TRUE(service.waitForFinished(10'000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    const std::string out = service.readAllStandardOutput().toStdString();
    for (const char* line :
         {":GameService: Serving on 127.0.0.1:",
          ":GameService: Distribution 'test': gated, files: 1, patches: 0, platforms: linux2",
          ":GameService: Accounts: 'player' 'tester' 'guard' (two-factor) 'wanderer' (unusual "
          "location) 'held' 'away'",
          ":GameService: api.velmora.localhost POST /login/ 200 (login 'guard': success, files of "
          "'test')",
          ":GameService: download-test.velmora.localhost GET /linux2/morva_TEST.bz2 200",
          ":GameService: Stopping (signal 15)"}) {
        // Each line is a substring search, so prefixes such as the port after "Serving on" may be
        // followed by anything.
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    // Stdout, stderr and the request record are joined, so one search per sentinel covers every
    // place the service writes.
    const std::string all =
        out + service.readAllStandardError().toStdString() + state.read("requests.jsonl");
    for (const char* secret : {SENTINEL_CODE, SENTINEL_TOKEN, SENTINEL_COOKIE, "guard-pw"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST(GameServiceProgram, BadInputStopsItWithAClearMessage) {
    TestContent content;
    TestContent unsafe;
    // A file name with a backslash must be refused when the content is loaded.
    unsafe.write("download/files/linux2/x\\y", "game file");
    TestContent malformed;
    // The JSON is cut off inside the password string, so the error must name the line without
    // echoing the text around it.
    malformed.write("accounts.json", R"({"accounts": [{"username": "a", "password": "s3cret-pw)");
    // A running service holds a port, so the last case can ask for that port and be refused.
    const auto taken = startService(content);

    struct Case {
        QStringList arguments;
        int exitCode;
        std::string message;
    };
    const QString base = arg(content.path());
    // Exit 2 marks cases rejected from the arguments alone; exit 1 marks those found later, when
    // the domain, the content or the listening socket is checked.
    const std::vector<Case> table{
        {{}, 2, "velmora-gameservice: --content is required"},
        {{"--content", base, "--cert", "c.pem"}, 2, "--cert and --key go together"},
        {{"--content", base, "--port", "70000"}, 2, "--port takes a number"},
        {{"--content", base, "--throttle", "fast"}, 2, "--throttle takes a number"},
        {{"--content", base, "--domain", "velmora.example", "--port", "0"},
         1,
         "velmora-gameservice: the domain 'velmora.example' is not a host name ending in .test "
         "or .localhost"},
        {{"--content", arg(unsafe.path()), "--port", "0"},
         1,
         "download/files/linux2/'x\\\\y': not a name a game folder can safely hold"},
        {{"--content", arg(malformed.path()), "--port", "0"},
         1,
         "accounts.json: not JSON (line 1)"},
        {{"--content", base, "--port", QString::number(taken->port())},
         1,
         "velmora-gameservice: cannot listen on 127.0.0.1:" + std::to_string(taken->port()) +
             ": Address already in use"},
    };
    for (const auto& [arguments, exitCode, message] : table) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = runTool(SERVICE_PATH, arguments);
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("s3cret-pw"), std::string::npos);
        // No case may get as far as serving, and none may leak the malformed file's password into
        // stderr.
        EXPECT_EQ(run.out.find(":GameService: Serving"), std::string::npos);
    }
}

}  // namespace
}  // namespace launcher::test
