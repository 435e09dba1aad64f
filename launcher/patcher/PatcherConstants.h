#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace launcher::patcher {

// Bytes per downloaded chunk, and the unit of the larger hashing and
// unpacking blocks.
inline constexpr std::size_t CHUNK_SIZE = 65536;

// Every request of a patch run: 10 s to connect, 30 s of silence at most.
struct RequestTimeout {
    std::chrono::seconds connect;
    std::chrono::seconds read;
};
inline constexpr RequestTimeout REQUEST_TIMEOUT{std::chrono::seconds(10), std::chrono::seconds(30)};

// Attempts per download, and the whole seconds of pause between two.
inline constexpr int MAX_RETRIES = 3;
inline constexpr int RETRY_DELAY = 5;

// Least time between two status and progress updates of one download.
inline constexpr std::chrono::milliseconds STATUS_INTERVAL{200};

inline constexpr const char* HASH_CACHE_FILE = "hashcache.json";

// Phase files that earlier versions of the game used, removed from the
// manifest's phase-file folders once the manifest no longer lists them there.
inline constexpr std::array<const char*, 1> OBSOLETE_FILES{"phase_qa.mf"};

// What the older module-built macOS client put at the top of the game
// folder, and the current single-binary client no longer uses: its runtime,
// engine and libraries folders, in this order, and the ending of its
// compiled modules.
inline constexpr std::array<const char*, 3> OBSOLETE_MAC_MODULE_BUILD{"runtime", "engine", "lib"};
inline constexpr const char* OBSOLETE_MAC_MODULE_SUFFIX = ".darwin.so";

// Limits on what the patcher reads from outside. Game files run to hundreds
// of megabytes; the limit on one download only stops an endless body.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t MAX_GATE_REPLY_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_HASH_CACHE_BYTES = 64 * 1024 * 1024;
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = std::uint64_t(16) * 1024 * 1024 * 1024;

}  // namespace launcher::patcher
