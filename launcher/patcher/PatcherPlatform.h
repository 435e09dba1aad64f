#pragma once

#include "launcher/globals/Platform.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::patcher {

// The platform builds that a patch run tries, in order: "win64"; "mac"
// with "mac_arm64" in front on Apple-silicon hardware; "linux2".
std::vector<std::string> patcher_platforms(Platform platform, bool appleSilicon);

// Whether the Mac's hardware is Apple silicon, whatever the architecture that
// the launcher runs as; false on every other system.
bool is_apple_silicon(Platform platform = CURRENT_PLATFORM);

// The decision from the hardware key's output (nothing when the tool could
// not be run) and the machine type that the running process reports.
bool appleSiliconFromProbe(const std::optional<std::string>& keyOutput, std::string_view machine);

// The absolute path of the binary-patch tool in the working folder (the game
// folder): "patcher.exe" on Windows, "patcher" elsewhere. Made absolute
// lexically; the file need not exist.
std::string patcher_binary(Platform platform = CURRENT_PLATFORM);

// Runs `tool` with "-n hw.optional.arm64" and answers its standard output;
// nothing when it cannot start or runs past the time-out.
std::optional<std::string> readHardwareKey(const QString& tool, std::chrono::milliseconds timeout);

}  // namespace launcher::patcher
