/*
 * Builds the shared self-update test fixtures. Keys and signed manifests come from running the
 * manifest tool as a child process: keygen leaves a seed in a folder of its own and prints the
 * public key, and sign reads that seed and writes the channel's JSON and signature files.
 * manifestWith and entryFor assemble manifest JSON whose win64 entry takes its hash and size from
 * the installer bytes. UpdaterFixture clears the proxy variables before the server starts. It then
 * points an environment that looks like an installed Windows launcher at the loopback server, and
 * publish serves files at the paths the URL template yields.
 */
#include "tests/update/UpdateFixtures.h"

#include "launcher/globals/globals.h"
#include "launcher/text/Ascii.h"

#include <QProcess>
#include <QStringList>

#include <openssl/sha.h>

#include <stdexcept>

namespace launcher::test {
namespace {

// Waits up to 30 seconds and throws, with the tool's standard error, on timeout, abnormal exit or
// a nonzero code; otherwise returns the tool's standard output.
std::string runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MANIFEST_TOOL_PATH), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("velmora-manifest failed: " +
                                 process.readAllStandardError().toStdString());
    return process.readAllStandardOutput().toStdString();
}

}  // namespace

SigningKey::SigningKey(const TempDir& dir) {
    // The counter gives each key made in this process its own folder (key1, key2, …), so two keys
    // in one TempDir keep separate seeds.
    static int made = 0;
    m_folder = dir / ("key" + std::to_string(++made));
    std::filesystem::create_directories(m_folder);
    const std::string out =
        runTool({"keygen", QString::fromStdString((m_folder / "seed").string())});
    // Keeps the first 64 characters of the output as the public key, that is 32 bytes written in
    // hex.
    m_publicHex = out.substr(0, 64);
}

SignedManifest SigningKey::sign(const Json& manifest) const {
    writeFile(m_folder / "manifest.json", manifest.dump());
    const auto out = m_folder / "out";
    // The output folder is emptied first, so a file left by an earlier call can never be read back
    // as this call's result.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    runTool({"sign", QString::fromStdString((m_folder / "seed").string()),
             QString::fromStdString((m_folder / "manifest.json").string()),
             QString::fromStdString(out.string())});
    // The tool names its output files after the manifest's channel; at() throws if the manifest
    // has none.
    const std::string channel = manifest.at("channel").get<std::string>();
    return {readFile(out / (channel + ".json")), readFile(out / (channel + ".json.sig"))};
}

Json manifestWith(const std::string& channel, const Json& win64Entry, int rollout,
                  std::optional<std::string> notes) {
    Json manifest = {{"schema", 1}, {"channel", channel}, {"rollout", rollout}};
    // Notes are added only when given, so a test can tell an absent field from an empty one.
    if (notes)
        manifest["notes"] = *notes;
    manifest["platforms"] = {{"win64", win64Entry}};
    return manifest;
}

Json entryFor(const std::string& version, const std::string& minVersion, const std::string& url,
              std::string_view installer) {
    // The hash and size are computed from the installer bytes passed in.
    return {{"version", version}, {"min_version", minVersion},      {"kind", "nsis"},
            {"url", url},         {"sha256", sha256Hex(installer)}, {"size", installer.size()}};
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return text::hexLower(digest);
}

void setVariables(UpdaterEnvironment& env, Variables variables) {
    // The map is moved into the lambda, and unknown names give nullopt, so the process's real
    // environment is never consulted.
    env.variable = [variables =
                        std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

namespace {

std::vector<std::unique_ptr<ScopedEnv>> emptyProxyVariables() {
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        variables.push_back(std::make_unique<ScopedEnv>(name, ""));
    return variables;
}

}  // namespace

// m_noProxy is declared before every public member, so the proxy variables are emptied before the
// server starts. The CA is built before the server that uses its certificate.
UpdaterFixture::UpdaterFixture()
    : m_noProxy(emptyProxyVariables()), server(ca.issue({"localhost", "127.0.0.1"})) {
    dir.write("install/launcher.exe", "MZ");
    env.platform = Platform::Windows;
    env.frozen = true;
    env.programPath = (installDir() / "launcher.exe").string();
    // An empty map means every variable lookup finds nothing.
    setVariables(env, {});
    env.tempDir = (dir / "tmp").string();
    env.macDataDir = (dir / "mac-data").string();
    // The {channel} placeholder expands to the same path that publish serves, for example
    // /launcher/stable.json.
    env.manifestUrlTemplate = url("/launcher/{channel}.json");
    env.builtInKeys = {build::UPDATE_PUBLIC_KEY};
    env.testEnvironment = TestEnvironment("localhost", ca.certPath().string(), key.publicHex());
    env.userAgent = HTTP_USER_AGENT;
}

// Each file is answered with status 200; the signature lives at the JSON path plus ".sig".
void UpdaterFixture::publish(const std::string& channel, const SignedManifest& files) {
    server.reply("/launcher/" + channel + ".json", 200, files.json);
    server.reply("/launcher/" + channel + ".json.sig", 200, files.sig);
}

}  // namespace launcher::test
