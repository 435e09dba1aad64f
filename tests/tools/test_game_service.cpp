// The local game service in-process: what it serves from its content folder,
// its gate and logins, and what it refuses.

#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GameServiceFixture.h"
#include "tools/gameservice/ServiceError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>

namespace launcher::test {
namespace {

using gameservice::GameService;
using gameservice::ServedRequest;
using nlohmann::json;

// Fetches the platform's patcher.json from the given host and expects a 200. It parses with
// exceptions off, so a body that is not JSON yields nlohmann's discarded value rather than
// throwing, and the caller's later `at()` calls then fail the test.
json manifestOf(ServiceClient& client, const std::string& host, const std::string& platform) {
    const auto result = client.get(host, "/" + platform + "/patcher.json");
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 200);
    return json::parse(result.response.body, nullptr, false);
}

// Returns the body of a request that must have succeeded with 200. On failure it prints the
// transport error message, or the effective URL when the status is wrong, so a table row shows
// which request went astray.
std::string bodyOf(const net::HttpResult& result) {
    EXPECT_TRUE(result.ok()) << (result.error ? result.error->message : "");
    EXPECT_EQ(result.response.status, 200) << result.response.effectiveUrl;
    return result.response.body;
}

// Checks each platform's manifest entry against the file it serves. Every name in "files" must be
// served as `<name>.bz2`, and its hash must match the SHA-256 of the decompressed bytes. The bytes
// must equal the content file, and the set of names must match the table exactly.
TEST(GameService, ManifestsListEveryFileOfTheirFolderAsServed) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);

    struct Expected {
        std::string platform;
        // An empty content file stands for the patch tool script that the service builds in, not
        // for a file in the content folder.
        std::map<std::string, std::string> files;  // entry -> content file
    };
    const std::vector<Expected> table{
        {"linux2",
         {{"morva", "download/files/linux2/morva"},
          {"data/world.bin", "download/files/linux2/data/world.bin"},
          {"data/shared.txt", "download/files/common/data/shared.txt"},
          {"patcher", ""}}},
        {"win64",
         {{"morva.exe", "download/files/win64/morva.exe"},
          {"data/shared.txt", "download/files/common/data/shared.txt"}}},
    };
    // The platforms run one after another on the same client and service, and SCOPED_TRACE tags
    // each failure with the platform being checked.
    for (const auto& expected : table) {
        SCOPED_TRACE(expected.platform);
        const json manifest = manifestOf(client, "download", expected.platform);
        EXPECT_EQ(manifest.value("server-version", ""), "2.5.0");
        std::set<std::string> names;
        for (const auto& [name, entry] : manifest.at("files").items()) {
            SCOPED_TRACE(name);
            names.insert(name);
            // Only data/shared.txt comes from the common folder, so this check pins "common" to
            // true for that name and to false for every other entry.
            const bool common = entry.value("common", false);
            EXPECT_EQ(common, name == "data/shared.txt");
            // "path" must be the folder part of the name. "data/world.bin" gives "data", and
            // "morva" has no slash, so it gives "".
            const auto slash = name.rfind('/');
            EXPECT_EQ(entry.value("path", ""),
                      slash == std::string::npos ? "" : name.substr(0, slash));
            // Common files are fetched under /common/ whatever the platform, and the rest under
            // their own platform's folder.
            const std::string base = common ? "/common/" : "/" + expected.platform + "/";
            const std::string served =
                bunzip2(bodyOf(client.get("download", base + name + ".bz2")));
            EXPECT_EQ(entry.value("hash", ""), sha256Hex(served));
            // ASSERT rather than EXPECT, because a name the table does not list would make the
            // dereference below invalid.
            const auto file = expected.files.find(name);
            ASSERT_NE(file, expected.files.end());
            EXPECT_EQ(served, file->second.empty() ? std::string(gameservice::PATCH_TOOL_SCRIPT)
                                                   : content.read(file->second));
        }
        // Compares the whole set of served names with the table, so a file the manifest lists
        // twice or leaves out fails here.
        std::set<std::string> wanted;
        for (const auto& [name, file] : expected.files)
            wanted.insert(name);
        EXPECT_EQ(names, wanted);
    }
    // The distribution's own host serves its own build.
    const std::string token = client.login("tester", "tester-pw");
    ASSERT_EQ(client.post("download-test", "/auth", {{"token", token}}).response.status, 200);
    const json test = manifestOf(client, "download-test", "linux2");
    EXPECT_EQ(test.at("files").size(), 1u);
    EXPECT_EQ(bunzip2(bodyOf(client.get("download-test", "/linux2/morva_TEST.bz2"))),
              content.read("download-test/files/linux2/morva_TEST"));
}

// For each changed file, the single patch in its manifest entry must be named after the old
// version's hash. Running the system bspatch on the old content with that patch must rebuild the
// new content byte for byte.
TEST(GameService, PatchesTurnThePreviousVersionIntoTheCurrentOneWithBspatch) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);
    const json files = manifestOf(client, "download", "linux2").at("files");

    struct Case {
        std::string entry, before, after;
    };
    const std::vector<Case> table{
        {"data/world.bin", TestContent::worldV1(), TestContent::worldV2()},
        {"data/shared.txt", TestContent::sharedV1(), TestContent::sharedV2()},
    };
    TempDir work;
    // One TempDir is reused for every case, and "patch", "old" and "new" are written again each
    // time, so each case starts from its own before-content.
    for (const auto& [entry, before, after] : table) {
        SCOPED_TRACE(entry);
        const auto& patches = files.at(entry).at("patches");
        // Exactly one patch is expected, since the content holds only one previous version of each
        // changed file.
        ASSERT_EQ(patches.size(), 1u);
        const std::string name = patches.at(0);
        // Finds the next-to-last underscore. For a name shaped like "x_AAAAAAA_BBBBBBB", the inner
        // rfind finds the last '_', and the outer search starts just before it and stops at the
        // one before. That leaves "AAAAAAA" as the seven characters checked against the old
        // content's hash prefix.
        const auto first = name.rfind('_', name.rfind('_') - 1);
        EXPECT_EQ(name.substr(first + 1, 7), sha256Hex(before).substr(0, 7));

        const auto patch =
            work.write("patch", bodyOf(client.get("download", "/common/patches/" + name)));
        const auto old = work.write("old", before);
        // bspatch takes the old file, the new file to write and the patch, in that order; "new" is
        // created by the tool.
        const auto run =
            runTool("/usr/bin/bspatch", {QString::fromStdString(old.string()),
                                         QString::fromStdString((work / "new").string()),
                                         QString::fromStdString(patch.string())});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(work.read("new"), after);
    }
    // The unchanged morva has no patch.
    EXPECT_FALSE(files.at("morva").contains("patches"));
}

// Runs the served patch tool as a real program in a game folder that holds the old world.bin and
// its patch. After every run the test checks the file's content, that no ".part" file is left
// behind, and that the file's mode is still exactly owner read, write and execute.
TEST(GameService, ServedPatchToolPatchesInPlaceAndKeepsTheMode) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);
    const json files = manifestOf(client, "download", "linux2").at("files");
    const std::string patchName = files.at("data/world.bin").at("patches").at(0);

    TempDir game;
    const auto tool =
        game.write("patcher", bunzip2(bodyOf(client.get("download", "/linux2/patcher.bz2"))));
    // The tool must be executable to be started, and owner_all replaces whatever mode the write
    // left behind.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const auto target = game.write("data/world.bin", TestContent::worldV1());
    // The target gets a known mode here so that the check after each run can tell whether the tool
    // kept it.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    game.write(patchName, bodyOf(client.get("download", "/common/patches/" + patchName)));

    struct Case {
        QStringList arguments;
        int exitCode;
        std::string result;
    };
    // Order matters. The two refused calls must leave world.bin at version 1, and only the last
    // call applies the patch. A successful case earlier in the table would change the expected
    // content of the rows after it.
    const std::vector<Case> table{
        {{"only-one"}, 64, TestContent::worldV1()},
        {{"no-such-patch", "data/world.bin"}, 1, TestContent::worldV1()},
        {{QString::fromStdString(patchName), "data/world.bin"}, 0, TestContent::worldV2()},
    };
    // Runs the tool with the game folder as its working directory, so the relative patch and
    // target names in the arguments resolve inside it.
    for (const auto& [arguments, exitCode, result] : table) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(game.str()));
        process.start(QString::fromStdString(tool.string()), arguments);
        // Waits at most 30 seconds. A tool that hangs fails the assertion instead of stalling the
        // whole test run.
        ASSERT_TRUE(process.waitForFinished(30'000));
        EXPECT_EQ(process.exitCode(), exitCode);
        EXPECT_EQ(game.read("data/world.bin"), result);
        EXPECT_FALSE(std::filesystem::exists(game / "data/world.bin.part"));
        // Masks with perms::all so that only the permission bits are compared, not other bits the
        // status may carry.
        EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
}

// velmora-patchrun, the launcher's own patcher, against the service.
class PatchRunAgainstService : public ::testing::Test {
protected:
    // Runs velmora-patchrun against one host of the service. It passes the token through the
    // VELMORA_PATCHRUN_TOKEN environment variable, the server as
    // `<host>.velmora.localhost:<port>`, and the service's CA file, so that the TLS check succeeds
    // against the service's own certificate.
    ToolRun patchRun(const std::string& host, const std::string& token) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_PATCHRUN_TOKEN", QString::fromStdString(token));
        return runTool(
            PATCHRUN_PATH,
            {"--game-dir", QString::fromStdString(game.str()), "--server",
             QString::fromStdString(host + ".velmora.localhost:" + std::to_string(service->port())),
             "--ca-file", QString::fromStdString(service->caPath().string())},
            environment);
    }
    // Tells whether any request the service has recorded so far had this exact path and status.
    // Tests use it to prove which requests the patcher actually made.
    bool served(const std::string& path, int status) const {
        const auto all = service->served();
        return std::any_of(all.begin(), all.end(), [&](const ServedRequest& request) {
            return request.path == path && request.status == status;
        });
    }

    // Members are initialised in declaration order. The content must come before `service`, whose
    // initializer reads it, and the service is destroyed before the content it serves.
    TestContent content;
    std::unique_ptr<GameService> service = startService(content);
    TempDir game;
};

// The first run into an empty game folder must download every file in its current version,
// including the patch tool. Resetting world.bin to version 1 then makes the second run patch it,
// shown by its log line and by a 200 for that file's patch URL.
TEST_F(PatchRunAgainstService, DownloadsEverythingThenPatchesAnOldFile) {
    const ToolRun first = patchRun("download", "");
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(game.read("data/world.bin"), TestContent::worldV2());
    EXPECT_EQ(game.read("data/shared.txt"), TestContent::sharedV2());
    EXPECT_EQ(game.read("patcher"), gameservice::PATCH_TOOL_SCRIPT);
    EXPECT_EQ(game.read("morva"), content.read("download/files/linux2/morva"));

    // Only world.bin is rolled back, so the patch for world.bin is the one the second run is
    // expected to fetch.
    game.write("data/world.bin", TestContent::worldV1());
    const ToolRun second = patchRun("download", "");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find(":LauncherPatcher: Patch applied successfully for world.bin_"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(game.read("data/world.bin"), TestContent::worldV2());
    ServiceClient client(*service);
    const std::string patch =
        manifestOf(client, "download", "linux2")["files"]["data/world.bin"]["patches"][0];
    EXPECT_TRUE(served("/common/patches/" + patch, 200));
}

// A live account's token must be refused at the test distribution's gate. The patcher then exits
// with 1, prints the account message and writes no test build. The tester's token must pass and
// fetch morva_TEST, and the service must have answered /auth with both 403 and 200.
TEST_F(PatchRunAgainstService, GatedDistributionNeedsTheTokenOfItsLogin) {
    ServiceClient client(*service);
    const ToolRun refused = patchRun("download-test", client.login("player", SENTINEL_PASSWORD));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("This account can not download these game files."),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(std::filesystem::exists(game / "morva_TEST"));

    const ToolRun passed = patchRun("download-test", client.login("tester", "tester-pw"));
    ASSERT_EQ(passed.exitCode, 0) << passed.out << passed.err;
    EXPECT_EQ(game.read("morva_TEST"), content.read("download-test/files/linux2/morva_TEST"));
    EXPECT_TRUE(served("/auth", 403));
    EXPECT_TRUE(served("/auth", 200));
}

TEST(GameService, GateOpensOnlyForTheTokenOfALoginForThatDistribution) {
    TestContent content;
    const auto service = startService(content);

    struct Case {
        std::string name;
        std::string host;
        std::optional<net::FormFields> gate;  // a POST to /auth first, or none
        int gateStatus;
        int fileStatus;  // then patcher.json in the same session
    };
    // The tokens are made by a separate client before the table. Logging in does not pass any
    // gate, so these tokens open nothing until a row posts one to /auth.
    ServiceClient logins(*service);
    const std::string testToken = logins.login("tester", "tester-pw");
    const std::string liveToken = logins.login("player", SENTINEL_PASSWORD);
    const std::string awayToken = logins.login("away", "away-pw");
    const std::vector<Case> table{
        {"no gate passed", "download-test", std::nullopt, 0, 401},
        {"no token", "download-test", net::FormFields{}, 400, 401},
        {"unknown token", "download-test", net::FormFields{{"token", "made-up"}}, 401, 401},
        {"a live login's token", "download-test", net::FormFields{{"token", liveToken}}, 403, 401},
        {"download false keeps the live files", "download-test",
         net::FormFields{{"token", awayToken}}, 403, 401},
        {"the distribution's token", "download-test", net::FormFields{{"token", testToken}}, 200,
         200},
        {"the live game has no gate", "download", net::FormFields{{"token", liveToken}}, 404, 200},
        {"the live game is open", "download", std::nullopt, 0, 200},
    };
    // The table's first "no gate passed" row shows that without a POST to /auth the gated host
    // answers 401. Each later gate status is checked against that baseline.
    for (const auto& test : table) {
        SCOPED_TRACE(test.name);
        ServiceClient client(*service);
        if (test.gate) {
            const auto gate = client.post(test.host, "/auth", *test.gate);
            // ASSERT so that a transport failure stops the row before its status and header are
            // read.
            ASSERT_TRUE(gate.ok());
            EXPECT_EQ(gate.response.status, test.gateStatus);
            EXPECT_EQ(net::findHeader(gate.response.headers, "Set-Cookie").has_value(),
                      test.gateStatus == 200);
        }
        EXPECT_EQ(client.get(test.host, "/linux2/patcher.json").response.status, test.fileStatus);
    }
    // The cookie stays with the session that passed the gate.
    ServiceClient other(*service);
    EXPECT_EQ(other.get("download-test", "/linux2/patcher.json").response.status, 401);
}

// Posts each username, password and optional two-factor code to /login/, which always answers 200
// with a JSON reply. Each row names the reply members and values that must be present, and says
// whether a non-empty token must come back.
TEST(GameService, LoginAnswersAsTheAccountsFileSays) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);

    struct Case {
        std::string username, password, code;
        // Only the listed members are compared. The reply may carry others, except that
        // "gameserver" is checked separately when no token is issued.
        json expected;  // members the reply must have
        bool token;     // a token in the reply
    };
    const std::vector<Case> table{
        {"nobody", "x", "", {{"status", 1}}, false},
        {"player", "wrong", "", {{"status", 1}}, false},
        {"player",
         SENTINEL_PASSWORD,
         "",
         {{"status", 7},
          {"gameserver", "play.velmora.localhost:7198"},
          {"download", false},
          {"dist", ""}},
         true},
        {"tester", "tester-pw", "", {{"status", 7}, {"download", true}, {"dist", "test"}}, true},
        {"away", "away-pw", "", {{"status", 7}, {"download", false}, {"dist", "test"}}, true},
        {"guard", "guard-pw", "", {{"status", 3}}, false},
        {"guard", "wrong-pw", SENTINEL_CODE, {{"status", 1}}, false},
        {"guard",
         "guard-pw",
         "000000",
         {{"status", 3}, {"message", "That two-factor code is not right. Please try again."}},
         false},
        {"guard", "guard-pw", SENTINEL_CODE, {{"status", 7}, {"token", SENTINEL_TOKEN}}, true},
        {"held", "held-pw", "", {{"status", 4}, {"message", "On hold."}}, false},
    };
    for (const auto& test : table) {
        SCOPED_TRACE(test.username + " / " + test.password + " / " + test.code);
        net::FormFields fields{{"username", test.username}, {"password", test.password}};
        // The two-factor code goes in the "gtoken" field, and only when the row gives one. An
        // empty code means the field is left out entirely, not sent empty.
        if (!test.code.empty())
            fields.emplace_back("gtoken", test.code);
        const auto result = client.post("api", "/login/", fields);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response.status, 200);
        const json reply = json::parse(result.response.body);
        // value(key, json()) returns null for a member the reply lacks, so a row that expects a
        // member fails when it is absent rather than throwing.
        for (const auto& [key, value] : test.expected.items())
            EXPECT_EQ(reply.value(key, json()), value) << key;
        // get<std::string>() would throw if "token" were not a string; the && keeps it from being
        // read when the member is absent.
        EXPECT_EQ(reply.contains("token") && !reply["token"].get<std::string>().empty(),
                  test.token);
        if (!test.token) {
            EXPECT_FALSE(reply.contains("gameserver"));
        }
    }
    // Every login issues a new token unless the account fixes one.
    EXPECT_NE(client.login("player", SENTINEL_PASSWORD), client.login("player", SENTINEL_PASSWORD));
}

// Logs the same account in three times on one client. The first reply's status must be 11 and the
// next two 7, so the first answer is given once only.
TEST(GameService, UnusualLocationIsNoticedOnceThenTheLoginGoesOn) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        const auto result =
            client.post("api", "/login/", {{"username", "wanderer"}, {"password", "wanderer-pw"}});
        statuses.push_back(json::parse(result.response.body).value("status", -1));
    }
    EXPECT_EQ(statuses, (std::vector<int>{11, 7, 7}));
}

// Each row writes a broken accounts.json into fresh content and expects startService to throw a
// ServiceError. The error text must contain the row's message and must never contain the account's
// password, even when the file is cut off in the middle of it.
TEST(GameService, AccountsFileMistakesStopTheServiceWithAClearMessage) {
    const std::string password = "hunter2-Sentinel";
    struct Case {
        std::string accounts;
        std::string message;
    };
    // Builds one account named alice with the sentinel password and appends the given members. For
    // example, `one(R"(, "x": 1)")` yields `{"accounts": [{"username": "alice", "password":
    // "hunter2-Sentinel", "x": 1}]}`.
    const auto one = [&](const std::string& members) {
        return R"({"accounts": [{"username": "alice", "password": ")" + password + "\"" + members +
               "}]}";
    };
    const std::vector<Case> table{
        {"", "accounts.json: not JSON (line 1)"},
        {R"({"accounts": [{"username": "alice", "password": ")" + password, "not JSON (line 1)"},
        {"[]", "accounts.json: not a JSON object"},
        {R"({"users": []})", "\"users\" is not a known key"},
        {R"({"accounts": []})", "\"accounts\" must be a list of at least one account"},
        {R"({"accounts": [42]})", "account 1: not a JSON object"},
        {R"({"accounts": [{"password": "x"}]})", "account 1: \"username\" is missing"},
        {R"({"accounts": [{"username": "alice"}]})",
         "account 1 ('alice'): \"password\" is missing"},
        {R"({"accounts": [{"username": "alice", "password": ""}]})",
         "\"password\" must not be empty"},
        {one(R"(, "passwrd": "x")"), "account 1 ('alice'): \"passwrd\" is not a key of an account"},
        {one(R"(, "status": "7")"), "\"status\" must be a whole number"},
        {one(R"(, "status": 1e99)"), "\"status\" must be a whole number"},
        {one(R"(, "status": 4294967303)"), "\"status\" must be a whole number"},
        {one(R"(, "download": "yes")"), "\"download\" must be true or false"},
        {one(R"(, "two_factor_code": "")"), "\"two_factor_code\" must not be empty when given"},
        {one(R"(, "gate_cookie": "a;b")"),
         "\"gate_cookie\" holds a character a cookie value cannot hold"},
        {one(R"(, "token": "a b")"), "\"token\" must be visible ASCII characters"},
        {R"({"accounts": [{"username": "a", "password": "x"}, {"username": "a", "password": "y"}]})",
         "account 2 ('a'): the username is taken by an earlier account"},
        {R"({"accounts": [{"username": "a", "password": "x", "token": "t"},
                          {"username": "b", "password": "y", "token": "t"}]})",
         "account 2 ('b'): \"token\" is the same as an earlier account's"},
        {R"({"accounts": [{"username": "a\nb", "password": "x"}]})",
         "\"username\" must not hold control characters"},
    };
    // A new TestContent per row, so each row's accounts.json is the only change from the default
    // content.
    for (const auto& [accounts, message] : table) {
        SCOPED_TRACE(accounts);
        TestContent content;
        content.write("accounts.json", accounts);
        try {
            startService(content);
            // Reached only if startService returns, that is, if the service accepted a file it
            // should have refused.
            ADD_FAILURE() << "the service started";
        } catch (const gameservice::ServiceError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(message), std::string::npos) << text;
            EXPECT_EQ(text.find(password), std::string::npos) << text;
        }
    }
}

// Each row makes one change to otherwise valid content: an odd file name, a symbolic link, a file
// in the wrong place, a duplicate, an unknown setting, or a removed or extra file. Starting the
// service must then throw a ServiceError whose text contains the row's message.
TEST(GameService, UnsafeOrMisplacedContentStopsTheServiceWithAClearMessage) {
    struct Case {
        std::string name;
        std::function<void(const TestContent&)> change;
        std::string message;
    };
    namespace fs = std::filesystem;
    const std::vector<Case> table{
        {"backslash", [](const TestContent& c) { c.write("download/files/linux2/a\\b", "x"); },
         "download/files/linux2/'a\\\\b': not a name a game folder can safely hold"},
        {"drive prefix", [](const TestContent& c) { c.write("download/files/linux2/C:x", "x"); },
         "'C:x': not a name a game folder can safely hold"},
        {"control character",
         [](const TestContent& c) { c.write("download/files/common/a\tb", "x"); },
         "'a\\tb': not a name a game folder can safely hold"},
        {"not UTF-8", [](const TestContent& c) { c.write("site/\xff.html", "x"); },
         "not a name a game folder can safely hold"},
        {"symbolic link",
         [](const TestContent& c) {
             // A link to a real system file, so the row shows that the link itself is refused
             // rather than read.
             fs::create_symlink("/etc/passwd", c.path() / "download/files/linux2/passwd");
         },
         "download/files/linux2/passwd: a symbolic link (not followed)"},
        {"linked folder",
         [](const TestContent& c) { fs::create_directory_symlink("/etc", c.path() / "site/etc"); },
         "site/etc: a symbolic link (not followed)"},
        {"linked previous version",
         [](const TestContent& c) {
             // A folder link pointing back inside the content. Even a link that stays within the
             // content folder must be refused.
             fs::create_directory_symlink(c.path() / "download/files",
                                          c.path() / "download-test/previous");
         },
         "download-test/previous: a symbolic link (not followed)"},
        {"loose game file", [](const TestContent& c) { c.write("download/files/loose.bin", "x"); },
         "download/files/loose.bin: game files go into a platform folder or common/"},
        {"patch folder",
         [](const TestContent& c) { c.write("download/files/common/patches/x", "x"); },
         "download/files/common/patches: that folder is where patches are served"},
        {"platform launcher",
         [](const TestContent& c) { c.write("download/files/launcher/x", "x"); },
         "download/files/launcher: not a platform name"},
        {"same file twice",
         [](const TestContent& c) { c.write("download/files/linux2/data/shared.txt", "x"); },
         "linux2/data/shared.txt and common/data/shared.txt are the same game file"},
        {"served twice",
         [](const TestContent& c) { c.write("download/files/linux2/morva.bz2", "x"); },
         "two files would be served as /linux2/morva.bz2"},
        {"unknown entry", [](const TestContent& c) { c.write("Download-QA/files/linux2/x", "x"); },
         "Download-QA: not a part of a content folder"},
        {"unknown distribution entry",
         [](const TestContent& c) { c.write("download/extra.txt", "x"); },
         "download/extra.txt: not settings.json, files/ or previous/"},
        {"unknown setting",
         [](const TestContent& c) { c.write("download-test/settings.json", R"({"gate": true})"); },
         "download-test/settings.json: \"gate\" is not a setting of a distribution"},
        {"no accounts", [](const TestContent& c) { fs::remove(c.path() / "accounts.json"); },
         "accounts.json: missing"},
        {"two backgrounds", [](const TestContent& c) { c.write("background.jpg", "x"); },
         "only one background picture"},
    };
    // Each row gets fresh content, and `change` runs on it before the service starts, so rows
    // cannot affect one another.
    for (const auto& test : table) {
        SCOPED_TRACE(test.name);
        TestContent content;
        test.change(content);
        try {
            startService(content);
            ADD_FAILURE() << "the service started";
        } catch (const gameservice::ServiceError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos)
                << error.what();
        }
    }
}

// Sends paths that climb out of the content with literal or percent-encoded dots and slashes, or
// contain a "." segment. Each must get a 400 with the body "refused path", and the service must
// record every such request with that note.
TEST(GameService, RequestPathsThatLeaveTheContentAreRefused) {
    TestContent content;
    // Places a real file just outside the content folder, so a traversal that got through would
    // find something to serve.
    content.write("../outside.txt", "outside the content folder");
    const auto service = startService(content);
    struct Case {
        std::string host, path;
    };
    const std::vector<Case> table{
        {"www", "/../accounts.json"},
        {"www", "/%2e%2e/accounts.json"},
        {"www", "/account/..%2f..%2faccounts.json"},
        {"www", "/..%5caccounts.json"},
        {"download", "/launcher/../../outside.txt"},
        {"download", "/linux2/%2e%2e/%2e%2e/accounts.json"},
        {"api", "/launcher/./bgimg/"},
    };
    for (const auto& [host, path] : table) {
        SCOPED_TRACE(host + path);
        // curl sends the path as it is; the launcher's client would tidy it.
        const auto run =
            runTool("curl", {"--silent", "--show-error", "--path-as-is", "--cacert",
                             QString::fromStdString(service->caPath().string()), "--write-out",
                             "\n%{http_code}", QString::fromStdString(service->url(host, path))});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The expected output is the body "refused path\n" followed by curl's "\n400".
        EXPECT_EQ(run.out, "refused path\n\n400");
    }
    const auto served = service->served();
    // The service is reached only by curl in this test, so the recorded requests are exactly the
    // table's rows.
    ASSERT_EQ(served.size(), table.size());
    for (const auto& request : served)
        EXPECT_EQ(request.note, "refused path");
}

// Makes logins, a gated fetch and a query carrying a password, with a request record file set. The
// console lines and the JSON-lines record must show what happened, but none of the sentinel
// password, code, token or cookie.
TEST(GameService, RequestsAreLoggedWithoutPasswordCodeTokenOrCookie) {
    TestContent content;
    TempDir records;
    auto options = serviceOptions(content.path());
    options.record = records / "requests.jsonl";
    // The capture is set up before the service is built, so that everything the service prints
    // from its start is caught.
    CapturedOutput output;
    // Built directly rather than through startService, so that the options can carry the record
    // path.
    auto service = std::make_unique<GameService>(options);
    {
        ServiceClient client(*service);
        client.login("player", SENTINEL_PASSWORD);
        client.login("guard", "guard-pw");
        // With the right code, guard's login returns the account's fixed SENTINEL_TOKEN. That
        // token is then used at the gate below.
        EXPECT_EQ(client.login("guard", "guard-pw", SENTINEL_CODE), SENTINEL_TOKEN);
        // The secrets in a query are not logged either.
        client.get("api", std::string("/releases/feed/?password=") + SENTINEL_PASSWORD);
        EXPECT_EQ(
            client.post("download-test", "/auth", {{"token", SENTINEL_TOKEN}}).response.status,
            200);
        EXPECT_EQ(client.get("download-test", "/linux2/patcher.json").response.status, 200);
    }
    // The service is destroyed before the record and output are read, so the service is done with
    // both before the checks.
    service.reset();

    const std::vector<std::string> expected{
        ":GameService: api.velmora.localhost POST /login/ 200 (login 'player': success, files of "
        "the live game)",
        ":GameService: api.velmora.localhost POST /login/ 200 (login 'guard': two-factor code "
        "asked)",
        ":GameService: api.velmora.localhost POST /login/ 200 (login 'guard': success, files of "
        "'test')",
        ":GameService: api.velmora.localhost GET /releases/feed/?... 200",
        ":GameService: download-test.velmora.localhost POST /auth 200 (gate: passed for 'guard')",
        ":GameService: download-test.velmora.localhost GET /linux2/patcher.json 200",
    };
    // Only lines with the ":GameService: " prefix are compared, and in order, so the six requests
    // must be logged in the order they were made.
    EXPECT_EQ(output.startingWith(":GameService: "), expected);
    const std::string record = records.read("requests.jsonl");
    EXPECT_NE(
        record.find(
            R"({"host":"download-test.velmora.localhost","method":"POST","path":"/auth","status":200,"note":"gate: passed for 'guard'"})"),
        std::string::npos)
        << record;
    // SENTINEL_COOKIE never appears in the test's requests; it is checked because the gate's
    // Set-Cookie answer could carry it into the logs.
    for (const char* secret : {SENTINEL_PASSWORD, SENTINEL_CODE, SENTINEL_TOKEN, SENTINEL_COOKIE}) {
        EXPECT_EQ(output.all().find(secret), std::string::npos) << secret;
        EXPECT_EQ(record.find(secret), std::string::npos) << secret;
    }
}

// Asks each host for a page, an API answer or a launcher file and compares the status, the
// Content-Type and, where given, the whole body. Hosts the service does not know are expected to
// answer 421.
TEST(GameService, ApiWebSiteAndLauncherFilesAnswerFromTheContent) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);
    struct Case {
        std::string host, path;
        int status;
        // Rows with an empty body, such as the error statuses, check only status and type. An
        // empty type likewise skips the header check.
        std::string body;  // the whole body, or empty not to compare
        std::string type;
    };
    const std::vector<Case> table{
        {"api", "/launcher/", 200, "<h1>Tidings</h1>", "text/html; charset=utf-8"},
        {"api", "/releasenotes/", 200, "<h1>Release notes</h1>", "text/html; charset=utf-8"},
        {"api", "/releases/feed/", 200, "[{\"version\":\"v2.5.0\"}]\n", "application/json"},
        {"api", "/launcher/bgimg/", 200,
         "{\"url\":\"" + service->url("api", "/launcher/bgimg/background.png") + "\"}\n",
         "application/json"},
        {"api", "/launcher/bgimg/background.png", 200, "not really a picture", "image/png"},
        {"api", "/login/", 405, "", ""},
        {"", "/", 200, "<h1>Velmora</h1>", "text/html; charset=utf-8"},
        {"www", "/account/", 200, "<h1>Your account</h1>", "text/html; charset=utf-8"},
        {"www", "/help/faq/", 404, "", ""},
        {"download", "/launcher/stable.json", 200, "{\"schema\": 1}\n", "application/json"},
        {"download", "/launcher/stable.json.sig", 200, "c2lnbmF0dXJl\n", "text/plain"},
        {"download-test", "/launcher/stable.json", 401, "", ""},
        {"download-qa", "/", 421, "", ""},
        {"status", "/", 421, "", ""},
    };
    for (const auto& test : table) {
        SCOPED_TRACE(test.host + test.path);
        const auto result = client.get(test.host, test.path);
        // `result.error` is dereferenced only in the failure message, which gtest builds only when
        // `ok()` is false.
        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_EQ(result.response.status, test.status);
        if (!test.body.empty()) {
            EXPECT_EQ(result.response.body, test.body);
        }
        if (!test.type.empty()) {
            EXPECT_EQ(net::findHeader(result.response.headers, "Content-Type"), test.type);
        }
    }
    // A form of another kind is refused, and so is a login by query.
    const auto query = client.post("api", "/login/?username=player&password=x", {});
    EXPECT_EQ(json::parse(query.response.body).value("status", -1), 1);
}

// With background.png removed and the live distribution's settings emptied, the background answer
// and the release feed must be 404. The manifest must also lack "server-version".
TEST(GameService, WithoutBackgroundOrServerVersionThoseAnswersAre404) {
    TestContent content;
    std::filesystem::remove(content.path() / "background.png");
    content.write("download/settings.json", "{}");
    const auto service = startService(content);
    ServiceClient client(*service);
    EXPECT_EQ(client.get("api", "/launcher/bgimg/").response.status, 404);
    EXPECT_EQ(client.get("api", "/releases/feed/").response.status, 404);
    EXPECT_FALSE(manifestOf(client, "download", "linux2").contains("server-version"));
}

// Serves 60,000 bytes of random noise both as a game file and as an installer, with a throttle of
// 100,000. Each download must take at least its size divided by that rate in seconds. Two pages
// fetched afterwards must finish well within five seconds.
TEST(GameService, ThrottleSlowsGameFilesAndInstallersButNotPages) {
    TestContent content;
    // A fixed seed gives the same bytes on every run. Random bytes barely compress, so the .bz2
    // body stays above 50,000 bytes, as checked below.
    std::mt19937 random(7);
    std::string noise(60'000, '\0');
    for (auto& byte : noise)
        byte = static_cast<char>(random());
    content.write("download/files/linux2/noise.bin", noise);
    content.write("launcher/setup-1.7.22.exe", noise);
    const auto service = startService(content, 100'000);
    ServiceClient client(*service);
    for (const char* path : {"/linux2/noise.bin.bz2", "/launcher/setup-1.7.22.exe"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const std::string body = bodyOf(client.get("download", path));
        const auto took = std::chrono::steady_clock::now() - start;
        // The throttle only waits, so this lower bound cannot fail by chance.
        EXPECT_GT(body.size(), 50'000u);
        // For example, a 60,000-byte body gives 60,000 × 1,000,000 / 100,000 = 600,000
        // microseconds, that is, at least 0.6 seconds.
        EXPECT_GE(took, std::chrono::microseconds(body.size() * 1'000'000 / 100'000));
    }

    const auto pageStart = std::chrono::steady_clock::now();
    bodyOf(client.get("api", "/launcher/"));
    bodyOf(client.get("download", "/linux2/patcher.json"));
    EXPECT_LT(std::chrono::steady_clock::now() - pageStart, std::chrono::seconds(5));
}

// A scripted answer for a host and path takes precedence over the content until its count runs
// out. Scripts for other paths or hosts do not affect a request, and clearScripts drops them all.
// The HTTP layer's closeEarly behaviour applies even to a path with no script.
TEST(GameService, ScriptsAnswerFirstForTheirHostAndPath) {
    TestContent content;
    const auto service = startService(content);
    ServiceClient client(*service);
    // failing(503, 2) answers the first two matching requests with 503, and the third falls
    // through to the normal 200, as the statuses below show.
    service->script("download", "/linux2/patcher.json", GameService::failing(503, 2));
    // This delaying script is set for host "" and path /launcher/; the api host's /launcher/ must
    // still return its normal page.
    service->script("", "/launcher/", service->delaying(std::chrono::milliseconds(50)));

    std::vector<long> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(client.get("download", "/linux2/patcher.json").response.status);
    EXPECT_EQ(statuses, (std::vector<long>{503, 503, 200}));
    EXPECT_EQ(bodyOf(client.get("api", "/launcher/")), "<h1>Tidings</h1>");

    // Another host's path is left alone; after clearing, everything is.
    service->script("download", "/launcher/stable.json", GameService::failing(500, 5));
    // /auth on the test host is answered 405 for a GET. This request hits neither script, so its
    // normal answer comes back.
    EXPECT_EQ(client.get("download-test", "/auth").response.status, 405);
    service->clearScripts();
    // The failing(500, 5) script on stable.json would have answered 500, so the 200 here shows
    // clearScripts removed it.
    EXPECT_EQ(client.get("download", "/launcher/stable.json").response.status, 200);
    const auto served = service->served();
    // Entry 0 is the first scripted 503. Entry 2 is the third patcher.json request, which was
    // answered normally after the script's two failures, so it carries no note.
    EXPECT_EQ(served.at(0).note, "scripted");
    EXPECT_EQ(served.at(2).note, "");

    // The loopback service's canned behaviours come before everything.
    service->http().closeEarly("/linux2/morva.bz2", 1000, "short");
    const auto cut = client.get("download", "/linux2/morva.bz2");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error->kind, net::HttpError::Kind::Transfer);
}

// When the options carry a leaf certificate issued by a test CA, caPath() is empty. curl must then
// reach the service trusting only that CA.
TEST(GameService, ServesWithAGivenCertificate) {
    TestContent content;
    TestCa ca;
    auto options = serviceOptions(content.path());
    options.leaf = ca.issue({"velmora.localhost", "*.velmora.localhost"});
    const GameService service(options);
    EXPECT_TRUE(service.caPath().empty());
    const auto run =
        runTool("curl", {"--silent", "--show-error", "--cacert",
                         QString::fromStdString(ca.certPath().string()),
                         QString::fromStdString(service.url("api", "/releases/feed/"))});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"version\":\"v2.5.0\"}]\n");
}

// Loads the demo content and checks the login status of each demo account, all with the password
// "velmora". It then runs velmora-patchrun for the live distribution with the player's token and
// for the test distribution with no token. Each must install the demo game file with its
// owner-execute bit set.
TEST(GameService, DemoContentServesTheDemoGameToItsAccounts) {
    const GameService service(serviceOptions(DEMO_CONTENT));
    ServiceClient client(service);
    struct Case {
        std::string username;
        int status;
    };
    for (const auto& [username, status] : std::vector<Case>{
             {"player", 7}, {"tester", 7}, {"guardian", 3}, {"traveller", 11}, {"held", 4}}) {
        const auto reply =
            client.post("api", "/login/", {{"username", username}, {"password", "velmora"}});
        EXPECT_EQ(json::parse(reply.response.body).value("status", -1), status) << username;
    }

    // The live game behind the gate with its login's token; the test build
    // without a token.
    struct Run {
        std::string host, distribution, token, file;
    };
    // The live run passes the player's token and an empty --distribution, while the test run
    // passes "test" and an empty token.
    for (const auto& [host, distribution, token, file] :
         std::vector<Run>{{"download", "", client.login("player", "velmora"), "morva"},
                          {"download-test", "test", "", "morva_TEST"}}) {
        SCOPED_TRACE(host);
        // A fresh game folder per run, so each run downloads from nothing.
        TempDir game;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_PATCHRUN_TOKEN", QString::fromStdString(token));
        const auto run = runTool(
            PATCHRUN_PATH,
            {"--game-dir", QString::fromStdString(game.str()), "--distribution",
             QString::fromStdString(distribution), "--server",
             QString::fromStdString(host + ".velmora.localhost:" + std::to_string(service.port())),
             "--ca-file", QString::fromStdString(service.caPath().string())},
            environment);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(game.read(file), readFile(GAME_PATH));
        EXPECT_NE(
            std::filesystem::status(game / file).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
    }
    // A PNG file's bytes 1 to 3 are "PNG", so the demo background is checked to be a real PNG
    // picture.
    EXPECT_EQ(bodyOf(client.get("api", "/launcher/bgimg/background.png")).substr(1, 3), "PNG");
    // The client has passed no gate in this test, and the demo's live host answers 401 to its
    // manifest request.
    EXPECT_EQ(client.get("download", "/linux2/patcher.json").response.status, 401);
}

}  // namespace
}  // namespace launcher::test
