#include "launcher/globals/testenv.h"

#include "launcher/globals/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace launcher;
using launcher::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Loaded {
    std::optional<TestEnvironment> env;
    std::string output;
};

Loaded loadFrom(const TempDir& dir, Platform platform = Platform::Linux) {
    ::testing::internal::CaptureStdout();
    auto env = testenv::load(dir.str(), platform);
    return {std::move(env), ::testing::internal::GetCapturedStdout()};
}

std::string ignoredLine(const TempDir& dir, const std::string& why) {
    return ":TestEnvironment: Ignoring " + (dir.path() / "test-environment.json").string() + " (" +
           why + "); using the live servers.\n";
}

const std::string KEY(64, 'a');

}  // namespace

TEST(TestEnvLoad, NoFileIsProductionAndSilent) {
    TempDir dir;
    EXPECT_EQ(loadFrom(dir).env, std::nullopt);
    EXPECT_EQ(loadFrom(dir).output, "");
    fs::create_directory(dir / "test-environment.json");  // a folder of that name
    EXPECT_EQ(loadFrom(dir).env, std::nullopt);
    EXPECT_EQ(loadFrom(dir).output, "");
}

TEST(TestEnvLoad, RejectedFiles) {
    struct Case {
        std::string content;
        std::string message;  // empty: only check that a line was written
    };
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF{\"domain\": \"a.test\"}", "unexpected UTF-8 byte-order mark"},
        {"", ""},
        {"{\"domain\": ", ""},
        {"{\"domain\": \"caf\xe9.test\"}", "the file is not UTF-8 text"},
        {"[1, 2]", "not a JSON object"},
        {"\"a.test\"", "not a JSON object"},
        {"{}", "domain must be a host name ending in .test, not ''"},
        {R"({"domain": "test"})", "domain must be a host name ending in .test, not 'test'"},
        {R"({"domain": "a.testing"})",
         "domain must be a host name ending in .test, not 'a.testing'"},
        {R"({"domain": "a.b.example"})",
         "domain must be a host name ending in .test, not 'a.b.example'"},
        {R"({"domain": "-a.test"})", "domain must be a host name ending in .test, not '-a.test'"},
        {R"({"domain": "a-.test"})", "domain must be a host name ending in .test, not 'a-.test'"},
        {R"({"domain": "a_b.test"})", "domain must be a host name ending in .test, not 'a_b.test'"},
        {"{\"domain\": \"" + std::string(64, 'a') + ".test\"}",
         "domain must be a host name ending in .test, not '" + std::string(64, 'a') + ".test'"},
        {R"({"domain": 5})", "domain must be a host name ending in .test, not '5'"},
        {R"({"domain": "x\ny.test"})",
         "domain must be a host name ending in .test, not 'x\\ny.test'"},
        // Checking stops at the first failure.
        {R"({"domain": "bad", "ca_bundle": "../ca.pem"})",
         "domain must be a host name ending in .test, not 'bad'"},
        {R"({"domain": "a.test", "ca_bundle": "sub/ca.pem"})",
         "ca_bundle must be a file name in the same folder"},
        {R"({"domain": "a.test", "ca_bundle": "/etc/ssl/ca.pem"})",
         "ca_bundle must be a file name in the same folder"},
        {R"({"domain": "a.test", "ca_bundle": "."})",
         "ca_bundle must be a file name in the same folder"},
        {R"({"domain": "a.test", "ca_bundle": ".."})",
         "ca_bundle must be a file name in the same folder"},
        {R"({"domain": "a.test", "ca_bundle": "missing.pem"})", "ca_bundle missing.pem not found"},
        {R"({"domain": "a.test", "update_public_key": "abc"})",
         "update_public_key must be 64 hex characters"},
        {"{\"domain\": \"a.test\", \"update_public_key\": \"" + std::string(63, 'a') + "\"}",
         "update_public_key must be 64 hex characters"},
        {"{\"domain\": \"a.test\", \"update_public_key\": \"" + std::string(65, 'a') + "\"}",
         "update_public_key must be 64 hex characters"},
        {"{\"domain\": \"a.test\", \"update_public_key\": \"" + std::string(63, 'a') + "g\"}",
         "update_public_key must be 64 hex characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        dir.write("test-environment.json", c.content);
        const Loaded loaded = loadFrom(dir);
        EXPECT_EQ(loaded.env, std::nullopt);
        if (c.message.empty()) {
            EXPECT_EQ(loaded.output.rfind(":TestEnvironment: Ignoring ", 0), 0u) << loaded.output;
            EXPECT_NE(loaded.output.find("); using the live servers.\n"), std::string::npos);
            EXPECT_EQ(std::count(loaded.output.begin(), loaded.output.end(), '\n'), 1);
        } else {
            EXPECT_EQ(loaded.output, ignoredLine(dir, c.message));
        }
    }
}

TEST(TestEnvLoad, OverlongValuesAreRejectedWithoutHarm) {
    std::string domain;
    while (domain.size() < 30000)
        domain += "abcdefgh.";
    domain += "test";
    TempDir dir;
    dir.write("test-environment.json", "{\"domain\": \"" + domain + "\"}");
    EXPECT_EQ(loadFrom(dir).output,
              ignoredLine(dir, "domain must be a host name ending in .test, not '" + domain + "'"));

    dir.write("test-environment.json", std::string(64 * 1024 + 1, ' '));
    EXPECT_EQ(loadFrom(dir).output, ignoredLine(dir, "file is larger than 65536 bytes"));
}

TEST(TestEnvLoad, WindowsFileNameRules) {
    TempDir dir;
    for (const std::string name : {"sub\\\\ca.pem", "C:ca.pem", "sub/ca.pem"}) {
        dir.write("test-environment.json", R"({"domain": "a.test", "ca_bundle": ")" + name + "\"}");
        EXPECT_EQ(loadFrom(dir, Platform::Windows).output,
                  ignoredLine(dir, "ca_bundle must be a file name in the same folder"))
            << name;
    }
    // A backslash is an ordinary character of a file name elsewhere; in
    // the log line it is escaped like every backslash of an outside value.
    dir.write("test-environment.json", R"({"domain": "a.test", "ca_bundle": "x\\ca.pem"})");
    EXPECT_EQ(loadFrom(dir, Platform::Linux).output,
              ignoredLine(dir, "ca_bundle x\\\\ca.pem not found"));
}

TEST(TestEnvLoad, AcceptedFileIsNormalised) {
    TempDir dir;
    dir.write("test-env-ca.pem", "pem");
    dir.write("test-environment.json",
              "{\"domain\": \"  QA.Velmora.TEST.. \", \"ca_bundle\": \"test-env-ca.pem\", "
              "\"update_public_key\": \"  " +
                  std::string(64, 'A') + "\\t\", \"other\": [1]}");
    const Loaded loaded = loadFrom(dir);
    ASSERT_TRUE(loaded.env) << loaded.output;
    EXPECT_EQ(loaded.output, "");
    EXPECT_EQ(loaded.env->domain, "qa.velmora.test");
    EXPECT_EQ(loaded.env->ca_bundle, (dir / "test-env-ca.pem").string());
    EXPECT_EQ(loaded.env->update_public_key, std::string(64, 'a'));
    EXPECT_EQ(loaded.env->folder, dir.str());
    EXPECT_EQ(loaded.env->settings_path(), (dir / "test-environment-settings.ini").string());
}

TEST(TestEnvLoad, EmptyOptionalValuesMeanNone) {
    for (const std::string value : {"null", "false", "\"\"", "0"}) {
        TempDir dir;
        dir.write("test-environment.json", "{\"domain\": \"a.test\", \"ca_bundle\": " + value +
                                               ", \"update_public_key\": " + value + "}");
        const Loaded loaded = loadFrom(dir);
        ASSERT_TRUE(loaded.env) << value << loaded.output;
        EXPECT_EQ(loaded.env->ca_bundle, std::nullopt);
        EXPECT_EQ(loaded.env->update_public_key, std::nullopt);
        EXPECT_TRUE(loaded.env->verify("https://api.a.test/").isNormal());
    }
}

TEST(TestEnvLoad, IgnoredLineIsKeptForTheRunLog) {
    TempDir dir;
    dir.write("test-environment.json", "[]");
    takeEarlyLines();
    loadFrom(dir);
    const auto early = takeEarlyLines();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0] + "\n", ignoredLine(dir, "not a JSON object"));
}

// try_load tells the same as load, without a log line: the environment,
// or whether there is a file and why it is ignored. The repeated key and the
// nested object are read as the JSON reader reads them, the last top-level
// member deciding, which a reader of lines would not.
TEST(TestEnvTryLoad, TellsWhatLoadUsesAndWhyNot) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
        std::string domain;   // empty: not used
        bool fileExists;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"usual", R"({"domain": "velmora.test", "ca_bundle": "ca.pem"})", "velmora.test", true, ""},
        {"key twice", "{\"domain\": \"other.test\",\n \"domain\": \"velmora.test\"}",
         "velmora.test", true, ""},
        {"nested first", R"({"x": {"domain": "other.test"}, "domain": "velmora.test"})",
         "velmora.test", true, ""},
        {"nested last", R"({"domain": "velmora.test", "x": {"domain": "other.test"}})",
         "velmora.test", true, ""},
        {"normalised", R"({"domain": "  VELMORA.Test.  "})", "velmora.test", true, ""},
        {"no file", "", "", false, ""},
        {"not .test", R"({"domain": "example.com"})", "", true,
         "domain must be a host name ending in .test, not 'example.com'"},
        {"invalid JSON", R"({"domain": "velmora.test",)", "", true, ""},
        {"missing bundle", R"({"domain": "velmora.test", "ca_bundle": "gone.pem"})", "", true,
         "ca_bundle gone.pem not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("ca.pem", "pem");
        if (!c.content.empty())
            dir.write("test-environment.json", c.content);
        takeEarlyLines();
        ::testing::internal::CaptureStdout();
        const auto found = testenv::try_load(dir.str(), Platform::Linux);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(takeEarlyLines(), std::vector<std::string>());
        const Loaded loaded = loadFrom(dir);
        ASSERT_EQ(found.has_value(), !c.domain.empty());
        if (found) {
            EXPECT_EQ(found.value().domain, c.domain);
            ASSERT_TRUE(loaded.env) << loaded.output;
            EXPECT_EQ(loaded.env->domain, c.domain);
            EXPECT_EQ(loaded.output, "");
            continue;
        }
        EXPECT_EQ(found.error().file_exists, c.fileExists);
        EXPECT_EQ(loaded.env, std::nullopt);
        if (!c.fileExists) {
            EXPECT_EQ(found.error().reason, "");
            EXPECT_EQ(loaded.output, "");
            continue;
        }
        // The reason is the one in load's line, whatever the parser says.
        EXPECT_NE(found.error().reason, "");
        if (!c.reason.empty()) {
            EXPECT_EQ(found.error().reason, c.reason);
        }
        EXPECT_EQ(loaded.output, ignoredLine(dir, found.error().reason));
    }
}

// A folder in the file's place is no file, for both.
TEST(TestEnvTryLoad, AFolderOfThatNameIsNoFile) {
    TempDir dir;
    fs::create_directory(dir / "test-environment.json");
    const auto found = testenv::try_load(dir.str());
    ASSERT_FALSE(found.has_value());
    EXPECT_FALSE(found.error().file_exists);
    EXPECT_EQ(found.error().reason, "");
}

TEST(TestEnvironment, Covers) {
    const TestEnvironment env("qa.velmora.test");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"qa.velmora.test", true},
        {"API.QA.Velmora.Test.", true},
        {"https://api.qa.velmora.test:8443/x?y#z", true},
        {"https://user:pw@www.qa.velmora.test/", true},
        {"//download.qa.velmora.test/file", true},
        {"xqa.velmora.test", false},
        {"velmora.example", false},
        {"https://api.velmora.example/", false},
        {"qa.velmora.test:443", false},  // not a URL, and not the host either
        {"https:///nohost", false},
        {"", false},
    };
    for (const auto& [text, covered] : cases)
        EXPECT_EQ(env.covers(text), covered) << text;
}

TEST(TestEnvironment, RewriteHost) {
    const TestEnvironment env("qa.velmora.test");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"velmora.example", "www.qa.velmora.test"},
        {"Velmora.Example", "www.qa.velmora.test"},
        {"www.velmora.example", "www.qa.velmora.test"},
        {"api.velmora.example", "api.qa.velmora.test"},
        {"download.velmora.example", "download.qa.velmora.test"},
        {"download-beta-2.velmora.example", "download-beta-2.qa.velmora.test"},
        {"download-" + std::string(33, 'a') + ".velmora.example",
         "download-" + std::string(33, 'a') + ".velmora.example"},
        {"status.velmora.example", "status.velmora.example"},
        {"a.api.velmora.example", "a.api.velmora.example"},
        {"xvelmora.example", "xvelmora.example"},
        {"velmora-wiki.example", "velmora-wiki.example"},
        {"api.localhost", "api.localhost"},
        {"API.QA.VELMORA.TEST", "api.qa.velmora.test"},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(env.rewrite_host(host), expected) << host;
}

TEST(TestEnvironment, Rewrite) {
    const TestEnvironment env("qa.velmora.test");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.velmora.example:8443/login/?a=1&b=%20#frag",
         "https://api.qa.velmora.test:8443/login/?a=1&b=%20#frag"},
        {"https://velmora.example/", "https://www.qa.velmora.test/"},
        {"https://download.velmora.example/launcher/{channel}.json",
         "https://download.qa.velmora.test/launcher/{channel}.json"},
        {"https://user:secret@api.velmora.example/x", "https://api.qa.velmora.test/x"},
        // Anything that is not moved comes back byte for byte.
        {"https://user:secret@Other.Example/x", "https://user:secret@Other.Example/x"},
        {"https://status.velmora.example/", "https://status.velmora.example/"},
        {"https://velmora-wiki.example/wiki/Main_Page",
         "https://velmora-wiki.example/wiki/Main_Page"},
        {"http://api.localhost:8000/login/", "http://api.localhost:8000/login/"},
        {"not a url", "not a url"},
        {"https:///path", "https:///path"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(env.rewrite(url), expected) << url;
}

TEST(TestEnvironment, VerifyAndNames) {
    const TestEnvironment env("qa.velmora.test", "/tmp/ca.pem", std::nullopt, "/opt/velmora");
    EXPECT_EQ(env.verify("https://api.qa.velmora.test/x"), net::TlsTrust::only("/tmp/ca.pem"));
    EXPECT_EQ(env.verify("https://qa.velmora.test"), net::TlsTrust::only("/tmp/ca.pem"));
    EXPECT_TRUE(env.verify("https://api.velmora.example/").isNormal());
    EXPECT_TRUE(env.verify("https://evilqa.velmora.test/").isNormal());
    EXPECT_EQ(env.keyring_service("Velmora"), "Velmora (TEST qa.velmora.test)");
    EXPECT_EQ(env.settings_path(), "/opt/velmora/test-environment-settings.ini");
}

TEST(TestEnvConfigFolder, Table) {
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(testenv::config_folder(true, "/mac/data", "/ignored/launcher"), "/mac/data");
    EXPECT_EQ(testenv::config_folder(false, "/mac/data", (dir / "link" / "launcher").string()),
              (dir / "real").string());
    EXPECT_EQ(testenv::config_folder(false, "", (dir / "missing" / "launcher").string()),
              (dir / "missing").string());
    test::ScopedWorkingDir cwd(dir / "real");
    EXPECT_EQ(testenv::config_folder(false, "", "launcher"), (dir / "real").string());
    EXPECT_EQ(testenv::config_folder(false, "", "."), dir.str());
}
