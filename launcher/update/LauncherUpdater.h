#pragma once

// The launcher's self-update: where its state lives, the signed manifest,
// the installer download, the health mark and the worker threads. This
// header holds the constants that several of them share.

#include <chrono>
#include <cstddef>

namespace launcher::updater {

// The health handshake between an installing launcher and the new one.
inline constexpr const char* HEALTH_FILE = "launcher_health.json";
inline constexpr const char* HEALTH_NONCE_ENV = "MORVA_LAUNCHER_HEALTH_NONCE";
inline constexpr std::chrono::seconds HEALTH_TIMEOUT{180};
inline constexpr const char* HEALTH_CHECK_ARG = "--health-check";

// Downloaded installers, in the data folder.
inline constexpr const char* UPDATES_DIR = "launcher-updates";
// The previous launcher kept for rollback, beside launcher.exe.
inline constexpr const char* WINDOWS_PREVIOUS = "launcher_prev.exe";

// The manifest and its signature: each file at most this many bytes.
inline constexpr std::size_t MANIFEST_MAX_BYTES = 65536;
// The first, plain manifest fetch: to connect, and per wait on the connection.
inline constexpr std::chrono::seconds MANIFEST_TIMEOUT{10};
// The proxy-aware fetch and the installer download: to connect, per read.
struct RequestTimeout {
    std::chrono::seconds connect;
    std::chrono::seconds read;
};
inline constexpr RequestTimeout REQUEST_TIMEOUT{std::chrono::seconds(10), std::chrono::seconds(30)};

// Installer downloads are read in chunks of this size, files on disk hashed
// in blocks of the other.
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 256 * 1024;
inline constexpr std::size_t HASH_BLOCK_BYTES = 1024 * 1024;

// The platform names of the manifest.
inline constexpr const char* PLATFORM_WIN64 = "win64";
inline constexpr const char* PLATFORM_MAC = "mac";

// The Info.plist key that marks a local test build of a macOS bundle.
inline constexpr const char* LOCAL_TEST_BUILD_KEY = "MORVALocalTestBuild";

}  // namespace launcher::updater
