/*
 * Makes Qt's offscreen platform the default and, when offscreen applies, hides the caller's X and
 * Wayland displays.
 */
#include "tests/support/OffscreenPlatform.h"

#include <cstdlib>
#include <string_view>

namespace launcher::test {

void keepOffTheCallersDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Unset or empty: offscreen is chosen. Another platform named: left alone, displays included.
    if (platform == nullptr || *platform == '\0')
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else if (std::string_view(platform) != "offscreen")
        return;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace launcher::test
