#pragma once

// Shared fixtures of the self-update tests: signing keys and signed
// manifests made at test time by the deploy tool, a loopback HTTPS download
// host trusted through a test environment, and an updater environment that
// looks like an installed Windows launcher.

#include "launcher/update/UpdaterEnvironment.h"
#include "launcher/update/manifest/UpdateManifest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace launcher::test {

using Json = UpdateManifest::Json;

// The two files that the deploy side publishes for a channel.
struct SignedManifest {
    std::string json;
    std::string sig;
};

// An Ed25519 key made by `velmora-manifest keygen`; signs with `sign`.
class SigningKey {
public:
    explicit SigningKey(const TempDir& dir);
    const std::string& publicHex() const { return m_publicHex; }
    // The tool's output for this manifest (checked by the tool first).
    SignedManifest sign(const Json& manifest) const;

private:
    std::filesystem::path m_folder;
    std::string m_publicHex;
};

// A valid manifest: one win64 entry, the given channel and rollout.
Json manifestWith(const std::string& channel, const Json& win64Entry, int rollout = 100,
                  std::optional<std::string> notes = std::nullopt);
Json entryFor(const std::string& version, const std::string& minVersion, const std::string& url,
              std::string_view installer);

std::string sha256Hex(std::string_view data);

// Environment variables of an UpdaterEnvironment, apart from the process's.
using Variables = std::map<std::string, std::string>;
void setVariables(UpdaterEnvironment& env, Variables variables);

// Everything most self-update tests stand on.
class UpdaterFixture {
    // No proxy from the machine's environment reaches these tests: each
    // proxy variable is there and empty (no proxy, for libcurl), set before
    // the server's threads start, so that a test may give one a value.
    std::vector<std::unique_ptr<ScopedEnv>> m_noProxy;

public:
    UpdaterFixture();

    TempDir dir;
    TestCa ca;
    LoopbackServer server;  // HTTPS, certificate for "localhost"
    SigningKey key{dir};
    // Windows launcher at <dir>/install/launcher.exe; test environment
    // "localhost" trusting `ca` and `key`; the manifest on `server`.
    UpdaterEnvironment env;

    std::filesystem::path installDir() const { return dir / "install"; }
    std::string url(std::string_view path) const { return server.urlWithHost("localhost", path); }
    // Serves launcher/<channel>.json and its signature.
    void publish(const std::string& channel, const SignedManifest& files);
};

}  // namespace launcher::test
