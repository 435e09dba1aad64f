#pragma once

// Software drawing on Windows. With the GPU, the embedded news view turns
// the whole window into a GPU swap chain that variable-refresh monitors
// treat like a game, switching their refresh rate for it; at the launcher's
// low, uneven frame rate the screen then flickers. Nothing in the launcher
// needs the GPU.

#include <optional>
#include <string>

namespace launcher {

// Exactly "1" keeps GPU drawing, for comparison.
inline constexpr const char* GPU_ENV = "MORVA_LAUNCHER_GPU";
inline constexpr const char* QUICK_BACKEND_ENV = "QT_QUICK_BACKEND";
inline constexpr const char* CHROMIUM_FLAGS_ENV = "QTWEBENGINE_CHROMIUM_FLAGS";

struct RenderingVariables {
    std::string quickBackend;   // QT_QUICK_BACKEND
    std::string chromiumFlags;  // QTWEBENGINE_CHROMIUM_FLAGS
};

// The two variables as software drawing leaves them, from the current values
// of MORVA_LAUNCHER_GPU and QTWEBENGINE_CHROMIUM_FLAGS (nothing when unset);
// nothing when the GPU stays. The flags keep their order, white space
// between them collapses to one blank, and each of "--disable-gpu" and
// "--disable-gpu-compositing" is appended unless already there.
std::optional<RenderingVariables> softwareRendering(
    const std::optional<std::string>& gpu, const std::optional<std::string>& chromiumFlags);

// Applies softwareRendering() to the process's environment. Only before the
// application object exists, which reads them.
void useSoftwareRendering();

}  // namespace launcher
