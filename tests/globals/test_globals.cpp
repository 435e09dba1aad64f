/*
 * Tests computeGlobals, which turns a program path, arguments, a frozen flag, a platform and an
 * environment lookup into the launcher's settings: the URL sets for live, development and
 * test-environment runs, the development flag, the version text and the Mac folders. Every test
 * builds its inputs through the helper, with a program path in a fresh temporary folder, so a
 * test-environment.json is seen only where a test writes one. download_host, tls_verify and
 * serviceSessionOptions read the process-wide settings, so each check of them comes after
 * setGlobalsForTesting installs a computed set. get_path's mapping of asset names to resource
 * paths is tested last.
 */
#include "launcher/globals/globals.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace launcher;
using launcher::test::TempDir;

namespace {

// Fixes the platform at Linux so that results do not depend on the host. The lookup is a lambda
// over a copy of the map, so it sees only the entries given, and the default empty map leaves
// every variable unset.
GlobalsInputs inputs(std::vector<std::string> args, bool frozen = false,
                     std::map<std::string, std::string> env = {}) {
    GlobalsInputs in;
    in.args = std::move(args);
    in.frozen = frozen;
    in.platform = Platform::Linux;
    in.env = [env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    };
    return in;
}

// A program path in a fresh folder, so that no test-environment.json is found.
struct Program {
    // Declared before path, since path's initializer reads dir and members are initialized in
    // declaration order.
    TempDir dir;
    // No file is created at this path. Only its folder matters, as the place where
    // test-environment.json is looked for.
    std::string path = (dir / "launcher").string();
};

// Pairs each URL field with its name in a fixed order, so one comparison against a table checks
// them all and a failure shows which field differs.
std::vector<std::pair<std::string, std::string>> urlTable(const Globals& g) {
    return {
        {"URL_BACKGROUND", g.URL_BACKGROUND},
        {"URL_LOGIN", g.URL_LOGIN},
        {"URL_LAUNCHER_API", g.URL_LAUNCHER_API},
        {"URL_RELEASE_NOTES", g.URL_RELEASE_NOTES},
        {"URL_ACCOUNT", g.URL_ACCOUNT},
        {"URL_SUPPORT", g.URL_SUPPORT},
        {"URL_WEBSITE", g.URL_WEBSITE},
        {"URL_STATUS", g.URL_STATUS},
        {"URL_RELEASE_NOTES_API", g.URL_RELEASE_NOTES_API},
        {"URL_RELEASE_NOTES_FEED_API", g.URL_RELEASE_NOTES_FEED_API},
        {"URL_PLAYERS_GUIDE", g.URL_PLAYERS_GUIDE},
        {"URL_LAUNCHER_MANIFEST", g.URL_LAUNCHER_MANIFEST},
        {"URL_LAUNCHER_DOWNLOAD_PAGE", g.URL_LAUNCHER_DOWNLOAD_PAGE},
    };
}

using Table = std::vector<std::pair<std::string, std::string>>;

// Expected set with no --dev and no test environment. DEV and TEST below list the same fields in
// the same order.
const Table LIVE = {
    {"URL_BACKGROUND", "https://api.velmora.example/launcher/bgimg/"},
    {"URL_LOGIN", "https://api.velmora.example/login/"},
    {"URL_LAUNCHER_API", "https://api.velmora.example/launcher/"},
    {"URL_RELEASE_NOTES", "https://velmora.example/releases"},
    {"URL_ACCOUNT", "https://velmora.example/account/"},
    {"URL_SUPPORT", "https://velmora.example/help/faq/"},
    {"URL_WEBSITE", "https://velmora.example/"},
    {"URL_STATUS", "https://status.velmora.example/"},
    {"URL_RELEASE_NOTES_API", "https://api.velmora.example/releasenotes/"},
    {"URL_RELEASE_NOTES_FEED_API", "https://api.velmora.example/releases/feed/"},
    {"URL_PLAYERS_GUIDE", "https://velmora-wiki.example/wiki/Main_Page"},
    {"URL_LAUNCHER_MANIFEST", "https://download.velmora.example/launcher/{channel}.json"},
    {"URL_LAUNCHER_DOWNLOAD_PAGE", "https://velmora.example/play/"},
};

// Development sends the service URLs to a local server over plain http.
const Table DEV = {
    {"URL_BACKGROUND", "http://api.localhost:8000/launcher/bgimg/"},
    {"URL_LOGIN", "http://api.localhost:8000/login/"},
    {"URL_LAUNCHER_API", "http://api.localhost:8000/launcher/"},
    {"URL_RELEASE_NOTES", "http://localhost:8000/releases"},
    {"URL_ACCOUNT", "http://localhost:8000/account/"},
    {"URL_SUPPORT", "http://localhost:8000/help/faq/"},
    {"URL_WEBSITE", "http://localhost:8000/"},
    {"URL_STATUS", "http://status.localhost:8000/"},
    {"URL_RELEASE_NOTES_API", "http://api.localhost:8000/releasenotes/"},
    {"URL_RELEASE_NOTES_FEED_API", "http://api.localhost:8000/releases/feed/"},
    // No development form: these stay live.
    {"URL_PLAYERS_GUIDE", "https://velmora-wiki.example/wiki/Main_Page"},
    {"URL_LAUNCHER_MANIFEST", "https://download.velmora.example/launcher/{channel}.json"},
    {"URL_LAUNCHER_DOWNLOAD_PAGE", "https://velmora.example/play/"},
};

const Table TEST = {
    {"URL_BACKGROUND", "https://api.qa.velmora.test/launcher/bgimg/"},
    {"URL_LOGIN", "https://api.qa.velmora.test/login/"},
    {"URL_LAUNCHER_API", "https://api.qa.velmora.test/launcher/"},
    {"URL_RELEASE_NOTES", "https://www.qa.velmora.test/releases"},
    {"URL_ACCOUNT", "https://www.qa.velmora.test/account/"},
    {"URL_SUPPORT", "https://www.qa.velmora.test/help/faq/"},
    {"URL_WEBSITE", "https://www.qa.velmora.test/"},
    // The status host is not one that a test environment maps.
    {"URL_STATUS", "https://status.velmora.example/"},
    {"URL_RELEASE_NOTES_API", "https://api.qa.velmora.test/releasenotes/"},
    {"URL_RELEASE_NOTES_FEED_API", "https://api.qa.velmora.test/releases/feed/"},
    {"URL_PLAYERS_GUIDE", "https://velmora-wiki.example/wiki/Main_Page"},
    {"URL_LAUNCHER_MANIFEST", "https://download.qa.velmora.test/launcher/{channel}.json"},
    {"URL_LAUNCHER_DOWNLOAD_PAGE", "https://www.qa.velmora.test/play/"},
};

}  // namespace

// With neither --dev nor a test-environment file, the live set comes back, no test environment is
// recorded and the version text has no suffix.
TEST(Globals, LiveUrls) {
    Program program;
    const Globals g = computeGlobals(inputs({program.path}));
    EXPECT_FALSE(g.IS_DEV);
    EXPECT_EQ(urlTable(g), LIVE);
    EXPECT_FALSE(g.TEST_ENVIRONMENT);
    EXPECT_EQ(g.LAUNCHER_VERSION_TEXT, "Launcher v1.7.21");
}

TEST(Globals, DevelopmentUrls) {
    Program program;
    const Globals g = computeGlobals(inputs({program.path, "--dev"}));
    EXPECT_TRUE(g.IS_DEV);
    EXPECT_EQ(urlTable(g), DEV);
}

// The domain is written in mixed case with a trailing dot. It comes back in lower case without the
// dot, and the version text gains two spaces, TEST: and that domain.
TEST(Globals, TestEnvironmentUrlsAndVersionText) {
    Program program;
    program.dir.write("test-environment.json", R"({"domain": "QA.Velmora.Test."})");
    const Globals g = computeGlobals(inputs({program.path}));
    ASSERT_TRUE(g.TEST_ENVIRONMENT);
    EXPECT_EQ(g.TEST_ENVIRONMENT->domain, "qa.velmora.test");
    EXPECT_EQ(urlTable(g), TEST);
    EXPECT_EQ(g.LAUNCHER_VERSION_TEXT, "Launcher v1.7.21  TEST: qa.velmora.test");
}

// --dev keeps the development URLs even when a test environment is present, yet the manifest URL,
// which has no development form, is still moved to the test domain.
TEST(Globals, DevelopmentUrlsAreNotRewrittenByATestEnvironment) {
    Program program;
    program.dir.write("test-environment.json", R"({"domain": "qa.velmora.test"})");
    const Globals g = computeGlobals(inputs({program.path, "--dev"}));
    ASSERT_TRUE(g.TEST_ENVIRONMENT);
    EXPECT_EQ(g.URL_LOGIN, "http://api.localhost:8000/login/");
    EXPECT_EQ(g.URL_LAUNCHER_MANIFEST, "https://download.qa.velmora.test/launcher/{channel}.json");
}

// Only an exact "--dev" after the first entry counts, at any place among the other arguments. A
// change of case, a value or a leading space disqualifies it. The first entry is taken as the
// program path and not searched, an empty list gives no development mode, and a frozen build
// ignores the flag.
TEST(Globals, DevelopmentModeTable) {
    Program program;
    struct Case {
        std::vector<std::string> args;
        bool frozen;
        bool dev;
    };
    const std::vector<Case> cases = {
        {{program.path}, false, false},
        {{program.path, "--dev"}, false, true},
        {{program.path, "--health-check", "--dev", "x"}, false, true},
        {{program.path, "--DEV"}, false, false},
        {{program.path, "--dev=1"}, false, false},
        {{program.path, " --dev"}, false, false},
        {{"--dev"}, false, false},  // one entry only
        {{}, false, false},
        // A build packaged for players ignores --dev.
        {{program.path, "--dev"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + (c.frozen ? " frozen" : ""));
        EXPECT_EQ(computeGlobals(inputs(c.args, c.frozen)).IS_DEV, c.dev);
    }
}

// The Mac folders are computed even with the platform left at Linux. Without MORVA_MAC_DATA_DIR,
// or with it empty, the support folder is HOME/Library/Application Support/Velmora. An absolute
// value is used as it is, and a relative one is joined to the working folder. In each case the
// game folder is the support folder plus /Game.
TEST(Globals, MacFolders) {
    Program program;
    struct Case {
        std::map<std::string, std::string> env;
        std::string support;
    };
    // Read before computing, since a relative data folder resolves against the working folder at
    // that moment.
    const std::string cwd = std::filesystem::current_path().string();
    const std::vector<Case> cases = {
        {{{"HOME", "/home/ann"}}, "/home/ann/Library/Application Support/Velmora"},
        {{{"HOME", "/home/ann"}, {"MORVA_MAC_DATA_DIR", ""}},
         "/home/ann/Library/Application Support/Velmora"},
        {{{"HOME", "/home/ann"}, {"MORVA_MAC_DATA_DIR", "/data/velmora"}}, "/data/velmora"},
        // Relative folders are fixed against the working folder at start.
        {{{"HOME", "/home/ann"}, {"MORVA_MAC_DATA_DIR", "rel/data"}}, cwd + "/rel/data"},
    };
    for (const auto& c : cases) {
        const Globals g = computeGlobals(inputs({program.path}, false, c.env));
        EXPECT_EQ(g.MAC_APP_SUPPORT_DIR, c.support);
        EXPECT_EQ(g.MAC_GAME_DIR, c.support + "/Game");
    }
}

// On Mac, test-environment.json is looked for in the MORVA_MAC_DATA_DIR folder rather than beside
// the program, and the recorded folder is that data folder.
TEST(Globals, MacLooksForTheTestEnvironmentInTheDataFolder) {
    TempDir data;
    data.write("test-environment.json", R"({"domain": "mac.test"})");
    Program program;
    auto in = inputs({program.path}, false, {{"MORVA_MAC_DATA_DIR", data.str()}});
    // Set after the helper, which always fills in Linux.
    in.platform = Platform::Mac;
    const Globals g = computeGlobals(in);
    ASSERT_TRUE(g.TEST_ENVIRONMENT);
    EXPECT_EQ(g.TEST_ENVIRONMENT->domain, "mac.test");
    EXPECT_EQ(g.TEST_ENVIRONMENT->folder, data.str());
}

// Without a test environment, download_host builds on the live domain, and a channel is joined to
// the first label with a dash. For example, "test" gives download-test. followed by the rest of
// the host. tls_verify gives normal trust even to a URL on the test domain.
TEST(Globals, DownloadHostAndTrust) {
    TempDir folder;
    folder.write("ca.pem", "not read here");
    Globals live = computeGlobals(inputs({(folder / "launcher").string()}));
    setGlobalsForTesting(live);
    EXPECT_EQ(download_host(), "download.velmora.example");
    EXPECT_EQ(download_host("test"), "download-test.velmora.example");
    EXPECT_TRUE(tls_verify("https://api.velmora.example/login/").isNormal());
    EXPECT_TRUE(tls_verify("http://api.localhost:8000/login/").isNormal());
    EXPECT_TRUE(tls_verify("https://api.qa.velmora.test/").isNormal());

    // ca.pem is a relative name, and the expected trust below is the file inside the program's
    // folder, so it resolves against that folder.
    folder.write("test-environment.json",
                 R"({"domain": "qa.velmora.test", "ca_bundle": "ca.pem"})");
    // The file is read when computeGlobals runs, so computing must come after writing it. Hosts
    // under the test domain then trust only the bundle, while live hosts keep normal trust.
    setGlobalsForTesting(computeGlobals(inputs({(folder / "launcher").string()})));
    EXPECT_EQ(download_host(), "download.qa.velmora.test");
    EXPECT_EQ(download_host("test"), "download-test.qa.velmora.test");
    EXPECT_EQ(tls_verify("https://api.qa.velmora.test/x"),
              net::TlsTrust::only((folder / "ca.pem").string()));
    EXPECT_TRUE(tls_verify("https://api.velmora.example/login/").isNormal());
}

TEST(Globals, ServiceSessionOptions) {
    Program program;
    setGlobalsForTesting(computeGlobals(inputs({program.path, "--dev"})));
    // The user agent carries the version, and HTTP redirects are allowed only in development mode.
    EXPECT_EQ(serviceSessionOptions().userAgent, "MORVA-Launcher/1.7.21");
    EXPECT_TRUE(serviceSessionOptions().allowHttpRedirects);
    setGlobalsForTesting(computeGlobals(inputs({program.path})));
    EXPECT_FALSE(serviceSessionOptions().allowHttpRedirects);
}

// Names ending in png or jpg map under :/JPEG/, wav under :/WAV/, ico under :/ICON/ and ttf under
// :/FONT/. Anything else comes back unchanged. weirdpng shows that the match is on the name's
// ending, not on a dotted extension, and PLAY.PNG shows that the match is case-sensitive.
TEST(Globals, GetPath) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"assets/CHECKMARK.png", ":/JPEG/assets/CHECKMARK.png"},
        {"assets/photo.jpg", ":/JPEG/assets/photo.jpg"},
        {"assets/click.wav", ":/WAV/assets/click.wav"},
        {"assets/AppIcon.ico", ":/ICON/assets/AppIcon.ico"},
        {"assets/CaslonAntique.ttf", ":/FONT/assets/CaslonAntique.ttf"},
        {"assets/weirdpng", ":/JPEG/assets/weirdpng"},  // no dot needed for pictures
        {"assets/PLAY.PNG", "assets/PLAY.PNG"},         // case-sensitive
        {"assets/readme.txt", "assets/readme.txt"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(get_path(name), expected) << name.toStdString();
}

// Only a name left unmapped prints a line. PLAY.png maps under :/JPEG/ without a word.
TEST(Globals, GetPathLogsUnknownKinds) {
    ::testing::internal::CaptureStdout();
    get_path("assets/PLAY.PNG");
    get_path("assets/PLAY.png");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "unhandled extension assets/PLAY.PNG\n");
}
