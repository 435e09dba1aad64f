/*
 * Tests health_record, which formats the health record as one line of JSON, and write_health,
 * which writes that record into HEALTH_FILE in the install folder using the nonce from the
 * environment. Records are compared byte for byte and also parsed back to confirm three members
 * and the version. The writer tests check that an old file is replaced, that no ".part" file is
 * left behind, and that a filesystem failure gives one log line instead of an error.
 */
#include "launcher/update/HealthFile.h"
#include "launcher/update/LauncherUpdater.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using test::LogRecorder;

TEST(HealthFile, RecordBytes) {
    // Each case: version, nonce, time, and the exact expected bytes. A whole time still keeps one
    // decimal, as in 1712345678.0.
    const std::tuple<std::string, std::string, double, std::string> cases[] = {
        {"1.7.21", "0123456789abcdef0123456789abcdef", 1712345678.25,
         R"({"version": "1.7.21", "nonce": "0123456789abcdef0123456789abcdef", "time": 1712345678.25})"},
        {"1.7.21", "", 1712345678.0, R"({"version": "1.7.21", "nonce": "", "time": 1712345678.0})"},
        // A crafted nonce stays one text: it cannot add or replace members.
        {"1.7.21", "x\", \"version\": \"9.9", 1.5,
         R"({"version": "1.7.21", "nonce": "x\", \"version\": \"9.9", "time": 1.5})"},
        {"1", "a\\b\n\t\x01", 2.5, R"({"version": "1", "nonce": "a\\b\n\t\u0001", "time": 2.5})"},
        // Plain ASCII on disk: anything else as \u escapes; bytes that are
        // not UTF-8 as U+FFFD.
        {"1", "\xc3\xa9\xf0\x9f\x98\x80", 2.5,
         R"({"version": "1", "nonce": "\u00e9\ud83d\ude00", "time": 2.5})"},
        {"1", "\xff", 2.5, R"({"version": "1", "nonce": "\ufffd", "time": 2.5})"},
    };
    for (const auto& [version, nonce, time, expected] : cases) {
        SCOPED_TRACE(expected);
        const std::string record = health_record(version, nonce, time);
        EXPECT_EQ(record, expected);
        const auto parsed = test::Json::parse(record);
        // Exactly three members whatever the nonce holds: this is what the crafted nonce case
        // relies on.
        EXPECT_EQ(parsed.size(), 3u);
        EXPECT_EQ(parsed.at("version"), version);
    }
}

class HealthWriter : public ::testing::Test, public test::UpdaterFixture {
protected:
    fs::path healthFile() const { return installDir() / HEALTH_FILE; }
};

TEST_F(HealthWriter, WritesTheVersionAndTheNonceOfItsEnvironment) {
    test::writeFile(healthFile(), R"({"version": "0.1", "nonce": "old", "time": 1.0})");
    // setVariables sets env's variables to just this one.
    test::setVariables(env, {{HEALTH_NONCE_ENV, "4f1c"}});
    // Wall-clock seconds since the epoch, taken before the write; the check below allows one
    // second of slack under it.
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    write_health("1.7.21", env);

    const auto record = test::Json::parse(test::readFile(healthFile()));
    EXPECT_EQ(record.at("version"), "1.7.21");
    EXPECT_EQ(record.at("nonce"), "4f1c");
    EXPECT_GE(record.at("time").get<double>(), before - 1);
    // The write goes through a ".part" file next to the target, which must be gone afterwards.
    EXPECT_FALSE(fs::exists(healthFile().string() + ".part"));

    // With no variables set, the nonce is written as an empty text.
    test::setVariables(env, {});
    write_health("1.7.21", env);
    EXPECT_EQ(test::Json::parse(test::readFile(healthFile())).at("nonce"), "");
}

TEST_F(HealthWriter, AFileSystemErrorIsLoggedNotPassedOn) {
    // A folder in the health file's place: the replace fails.
    fs::create_directories(healthFile() / "inside");
    // A programPath inside a folder that does not exist: the health file goes into that missing
    // folder, as the second target shows.
    UpdaterEnvironment missing = env;
    missing.programPath = (dir / "no-such-folder/launcher").string();
    const std::pair<const UpdaterEnvironment*, fs::path> cases[] = {
        {&env, healthFile()},
        {&missing, dir / "no-such-folder" / HEALTH_FILE},
    };
    for (const auto& [environment, target] : cases) {
        SCOPED_TRACE(target.string());
        LogRecorder log;
        write_health("1.7.21", *environment);
        const auto lines = log.lines();
        // Exactly one log line per failure, beginning with the logger tag and the target path; the
        // rest is the system's error text.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(
            lines[0].starts_with(":LauncherUpdater: Could not write " + target.string() + ": "))
            << lines[0];
    }
    // The failed write leaves the folder in the file's place untouched.
    EXPECT_TRUE(fs::is_directory(healthFile()));
}

}  // namespace
}  // namespace launcher::updater
