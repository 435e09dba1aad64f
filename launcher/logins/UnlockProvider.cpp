/*
 * Picks the unlock provider of a platform: TouchID on macOS, WindowsHello on Windows with the
 * window-handle callback handed on, none on Linux.
 */
#include "launcher/logins/UnlockProvider.h"

#include "launcher/logins/MacIntegration.h"
#include "launcher/logins/WindowsHello.h"

namespace launcher {

UnlockProvider::~UnlockProvider() = default;

std::unique_ptr<UnlockProvider> makeUnlockProvider(Platform platform,
                                                   std::function<quintptr()> windowHandle) {
    switch (platform) {
        case Platform::Mac:
            return std::make_unique<TouchID>();
        case Platform::Windows:
            return std::make_unique<WindowsHello>(std::move(windowHandle));
        case Platform::Linux:
            break;
    }
    // Linux, and any value the switch does not list, get null, so callers test the pointer.
    return nullptr;
}

}  // namespace launcher
