#pragma once

// The download host of one distribution, made from a folder:
//
//   settings.json          optional: {"gated": true, "server-version": "1.0.3",
//                          "exec": "Velmora (BETA)"}
//   files/<platform>/...   the game files of one platform build (linux2, win64,
//                          mac, mac_arm64)
//   files/common/...       the files shared by every platform
//   previous/...           optional, the same layout: an earlier version, from
//                          which a bsdiff patch is made for each changed file
//
// Every platform gets its patcher.json; files are served bzip2-compressed at
// their path followed by ".bz2" (names ending in ".bz2" and "launcher.update"
// as they are); patches at /common/patches/<name>. When a platform "linux2"
// has patches, the bspatch wrapper `patcher` is one of its game files.

#include "tools/gameservice/Resource.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::gameservice {

struct Distribution {
    std::string name;  // "" for the live game
    bool gated = false;
    std::string serverVersion;  // empty: none in the manifests
    std::vector<std::string> platforms;
    std::size_t fileCount = 0;  // files over all platforms and common
    std::size_t patchCount = 0;
    Resources files;  // the manifests, the game files and the patches
};

// Reads and builds one distribution; `label` names the folder in messages.
// Throws ServiceError.
Distribution loadDistribution(const std::filesystem::path& folder, const std::string& name,
                              const std::string& label);

// The game file that applies a patch: "patcher PATCH TARGET" in the game
// folder, through "TARGET.part", keeping the target's mode.
extern const char* const PATCH_TOOL_SCRIPT;

// A bsdiff patch that turns `from` into `to`; throws ServiceError.
std::string makePatch(std::string_view from, std::string_view to);

// bzip2 of `data` in one stream.
std::string compressBzip2(std::string_view data);

}  // namespace launcher::gameservice
