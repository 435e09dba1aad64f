/*
 * Tests the update-manifest tool by running it as a real child process and checking its exit code,
 * its output and the files it leaves behind. Each test gets a fresh temporary folder from the
 * fixture; makeKey runs keygen there and keeps the printed public key, which the sign and verify
 * checks then use. Results are compared with the launcher's own ed25519 and UpdateManifest
 * functions, so the tool and that code must agree byte for byte. The tests cover keygen,
 * public-key, sign, verify, refused input and usage errors.
 */
#include "launcher/update/manifest/UpdateManifest.h"
#include "launcher/update/manifest/ed25519.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace launcher;
using launcher::test::readFile;
using launcher::test::TempDir;
using launcher::test::writeFile;
namespace um = launcher::UpdateManifest;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the tool crashed or did not finish, so every exit-code check fails in
// those cases.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The tool as a real child process.
ToolRun runTool(const std::vector<std::string>& args) {
    QStringList arguments;
    for (const std::string& arg : args)
        arguments << QString::fromStdString(arg);
    QProcess process;
    // MANIFEST_TOOL_PATH is a build-time macro naming the tool's binary.
    process.start(QStringLiteral(MANIFEST_TOOL_PATH), arguments);
    ToolRun run;
    // After 30 seconds the tool is killed and awaited for up to 5 more, so no process outlives the
    // test; err then holds only a marker.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "did not finish";
        return run;
    }
    // A crash counts as -1, not as whatever exitCode() reports for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Lower-case hexadecimal, two digits per byte, high half first: the byte 'A' (65 = 4*16 + 1)
// becomes "41".
std::string hexOf(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// A view over the string's own bytes, with no copy; it is valid only while that string lives, so
// callers pass named strings.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The compact input, with keys out of order and a non-ASCII dash in the notes.
const char* const MANIFEST =
    R"({"schema":1,"channel":"beta","rollout":10,"notes":"Fixes — and more",
"platforms":{"win64":{"version":"1.8.0","min_version":"1.7.0","kind":"nsis",
"url":"https://download.velmora.example/launcher/VelmoraSetup-1.8.0.exe",
"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size":4096}}})";

// What sign must write for MANIFEST: keys sorted, two-space indent, the dash kept and a final
// newline.
const char* const MANIFEST_BYTES = R"({
  "channel": "beta",
  "notes": "Fixes — and more",
  "platforms": {
    "win64": {
      "kind": "nsis",
      "min_version": "1.7.0",
      "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "size": 4096,
      "url": "https://download.velmora.example/launcher/VelmoraSetup-1.8.0.exe",
      "version": "1.8.0"
    }
  },
  "rollout": 10,
  "schema": 1
}
)";

class ManifestTool : public ::testing::Test {
protected:
    // A key made by the tool: the seed file and the printed public key.
    void makeKey() {
        // publicKeyLine keeps the whole printed line, newline included.
        const ToolRun run = runTool({"keygen", seedPath()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        publicKeyLine = run.out;
    }
    std::string seedPath() const { return (dir / "update.seed").string(); }

    TempDir dir;
    std::string publicKeyLine;
};

TEST_F(ManifestTool, KeygenWritesAnOwnerOnlySeedAndPrintsThePublicKey) {
    const mode_t previous = ::umask(0);  // the tool must not rely on the caller's umask
    const ToolRun run = runTool({"keygen", seedPath()});
    ::umask(previous);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("[0-9a-f]{64}\n"))) << run.out;
    EXPECT_EQ(run.err, "");

    struct stat info {};
    ASSERT_EQ(::stat(seedPath().c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits; under umask 0, a mode of 0600 shows the tool
    // sets it itself.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string seed = readFile(seedPath());
    ASSERT_EQ(seed.size(), 32u);
    // The public key derived from the seed by the library must match what keygen printed.
    const auto key = ed25519::public_key(bytesOf(seed)).value();
    EXPECT_EQ(run.out,
              hexOf(std::string_view(reinterpret_cast<const char*>(key.data()), 32)) + "\n");
    EXPECT_EQ(ed25519::check_public_key(key), ed25519::KeyCheck::Usable);

    // The seed shows up nowhere, neither raw nor in hexadecimal.
    const ToolRun shown = runTool({"public-key", seedPath()});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, run.out);
    // Both runs' standard output and standard error are searched for the seed, raw and as hex.
    for (const ToolRun& r : {run, shown}) {
        for (const std::string& output : {r.out, r.err}) {
            EXPECT_EQ(output.find(hexOf(seed)), std::string::npos);
            EXPECT_EQ(output.find(seed), std::string::npos);
        }
    }

    // Two keys are different keys.
    const ToolRun second = runTool({"keygen", (dir / "second.seed").string()});
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_NE(second.out, run.out);
}

TEST_F(ManifestTool, KeygenNeverReplacesAFile) {
    makeKey();
    const std::string seed = readFile(seedPath());
    const ToolRun again = runTool({"keygen", seedPath()});
    EXPECT_EQ(again.exitCode, 1);
    // The second keygen at the same path fails with the system's "File exists" text and leaves the
    // first seed unchanged.
    EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(seedPath()), seed);

    // Nor writes through a symbolic link.
    const fs::path target = dir / "target";
    writeFile(target, "keep");
    // link.seed points at target; keygen must fail rather than write through it.
    fs::create_symlink(target, dir / "link.seed");
    EXPECT_EQ(runTool({"keygen", (dir / "link.seed").string()}).exitCode, 1);
    EXPECT_EQ(readFile(target), "keep");
}

TEST_F(ManifestTool, SignWritesBothFilesByteExactAndVerifyAcceptsThem) {
    makeKey();
    const fs::path input = dir.write("input.json", MANIFEST);
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // The output names come from the manifest's channel ("beta"), and both paths are printed one
    // per line.
    const ToolRun signing = runTool({"sign", seedPath(), input.string(), out.string()});
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    const fs::path json = out / "beta.json";
    const fs::path sig = out / "beta.json.sig";
    EXPECT_EQ(signing.out, json.string() + "\n" + sig.string() + "\n");
    // The temporary ".part" file is gone once signing succeeds.
    EXPECT_FALSE(fs::exists(out / "beta.json.part"));

    EXPECT_EQ(readFile(json), MANIFEST_BYTES);
    const std::string seed = readFile(seedPath());
    // The signature file must equal the library's signature over the canonical bytes; its length
    // is pinned too.
    EXPECT_EQ(readFile(sig), um::sign(MANIFEST_BYTES, bytesOf(seed)).value());
    EXPECT_EQ(readFile(sig).size(), 89u);
    EXPECT_EQ(readFile(sig).find(hexOf(seed)), std::string::npos);

    // The first 64 characters are the key's hex digits, without the newline.
    const std::string key = publicKeyLine.substr(0, 64);
    const ToolRun verifying = runTool({"verify", key, json.string(), sig.string()});
    EXPECT_EQ(verifying.exitCode, 0) << verifying.err;
    EXPECT_EQ(verifying.out, "valid beta manifest\n");

    // Upper-case hexadecimal, in a list of keys with ours second.
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // A valid key from a seed of 32 bytes of 7, which did not sign: verify must try each listed
    // key and accept upper-case hex.
    const auto otherKey = ed25519::public_key(std::vector<std::uint8_t>(32, 7)).value();
    const std::string other(otherKey.begin(), otherKey.end());
    const ToolRun otherFirst =
        runTool({"verify", hexOf(other) + "," + upper, json.string(), sig.string()});
    EXPECT_EQ(otherFirst.exitCode, 0) << otherFirst.err;

    // One changed byte of the manifest.
    std::string tampered = readFile(json);
    // Turns "4096" into "5096", a single changed byte in the size field.
    tampered[tampered.find("4096")] = '5';
    writeFile(json, tampered);
    const ToolRun rejected = runTool({"verify", key, json.string(), sig.string()});
    EXPECT_EQ(rejected.exitCode, 1);
    EXPECT_EQ(rejected.out, "");
    EXPECT_EQ(rejected.err, "velmora-manifest: signature does not match any trusted key\n");
}

TEST_F(ManifestTool, AFailedWriteLeavesThePublishedPairAsItWas) {
    // An earlier pair is published; the new signature cannot be written (a
    // folder stands at its ".part" name). Neither file may change: a new
    // manifest beside the old signature would fail every launcher's check.
    makeKey();
    const fs::path out = dir / "out";
    fs::create_directory(out);
    ASSERT_EQ(runTool({"sign", seedPath(), dir.write("old.json", MANIFEST).string(), out.string()})
                  .exitCode,
              0);
    const std::string oldJson = readFile(out / "beta.json");
    const std::string oldSig = readFile(out / "beta.json.sig");
    // A folder at the signature's ".part" name makes writing the new signature fail.
    fs::create_directory(out / "beta.json.sig.part");

    std::string newer = MANIFEST;
    // "\"rollout\":10" is 12 characters, so only that field changes, to 20.
    newer.replace(newer.find("\"rollout\":10"), 12, "\"rollout\":20");
    const ToolRun run =
        runTool({"sign", seedPath(), dir.write("new.json", newer).string(), out.string()});
    EXPECT_EQ(run.exitCode, 1);
    // The error names the blocked path; neither published file changes and no manifest ".part" is
    // left.
    EXPECT_NE(run.err.find("beta.json.sig.part"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(out / "beta.json"), oldJson);
    EXPECT_EQ(readFile(out / "beta.json.sig"), oldSig);
    EXPECT_FALSE(fs::exists(out / "beta.json.part"));
}

TEST_F(ManifestTool, VerifyRefusesASmallOrderKeyWithALine) {
    makeKey();
    const fs::path input = dir.write("input.json", MANIFEST);
    // Here the outputs go into dir itself, beside the seed.
    ASSERT_EQ(runTool({"sign", seedPath(), input.string(), dir.str()}).exitCode, 0);
    const ToolRun run = runTool({"verify", "01" + std::string(62, '0'),
                                 (dir / "beta.json").string(), (dir / "beta.json.sig").string()});
    EXPECT_EQ(run.exitCode, 1);
    // The refused key leaves no trusted key, so both lines are printed and verify exits with 1.
    EXPECT_EQ(run.err, ":LauncherUpdater: Refusing trusted update key 01" + std::string(62, '0') +
                           ": it has small order\nvelmora-manifest: no trusted update keys\n");
}

TEST_F(ManifestTool, SignRefusesAnInvalidManifestAndWritesNothing) {
    makeKey();
    std::string bad = MANIFEST;
    // 101 is one past the allowed 0-100; the error names the input file, and out must stay empty.
    bad.replace(bad.find("\"rollout\":10"), 12, "\"rollout\":101");
    const fs::path input = dir.write("bad.json", bad);
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const ToolRun run = runTool({"sign", seedPath(), input.string(), out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "velmora-manifest: " + input.string() + ": rollout must be 0-100\n");
    EXPECT_TRUE(fs::is_empty(out));

    // Three bytes before the JSON make it fail to parse, and again nothing is written.
    const fs::path withMark = dir.write("bom.json", "\xEF\xBB\xBF" + std::string(MANIFEST));
    const ToolRun marked = runTool({"sign", seedPath(), withMark.string(), out.string()});
    EXPECT_EQ(marked.exitCode, 1);
    EXPECT_NE(marked.err.find("manifest is not JSON: "), std::string::npos) << marked.err;
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ManifestTool, ASeedFileIsExactly32Bytes) {
    const fs::path input = dir.write("input.json", MANIFEST);
    // Sizes on both sides of 32, and empty; public-key and sign must both refuse each one.
    for (const std::size_t size : {0u, 31u, 33u, 64u}) {
        const std::string seed(size, 'S');
        const fs::path path = dir.write("seed" + std::to_string(size), seed);
        for (const ToolRun& run : {runTool({"public-key", path.string()}),
                                   runTool({"sign", path.string(), input.string(), dir.str()})}) {
            EXPECT_EQ(run.exitCode, 1) << size;
            EXPECT_NE(run.err.find("a seed file is exactly 32 bytes"), std::string::npos)
                << run.err;
            // Skipped for size 0, since find of an empty string always returns 0 and the check
            // would fail.
            if (size > 0) {
                EXPECT_EQ(run.err.find(seed), std::string::npos);
            }
        }
    }
    // None of the refused sign runs left a manifest in dir.
    EXPECT_FALSE(fs::exists(dir / "beta.json"));
}

TEST_F(ManifestTool, HelpDocumentsEveryCommandAndWrongUsageFails) {
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Help exits with 0 and shows each command with its arguments.
    for (const char* command :
         {"keygen SEED_FILE", "public-key SEED_FILE", "sign SEED_FILE MANIFEST_FILE OUT_DIR",
          "verify PUBLIC_KEYS MANIFEST_FILE SIGNATURE_FILE"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    // No command, an unknown one, missing arguments and keys that are not hex are usage errors:
    // exit code 2, distinct from 1 for failures, and a pointer to --help.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"keygen"},
                                                 {"sign", "a", "b"},
                                                 {"verify", "nothex", "a", "b"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.err.find("--help"), std::string::npos);
    }
}

}  // namespace
