#pragma once

#include <sys/types.h>

#include <string>

namespace launcher::test {

// A window manager (openbox) on an X display for as long as the object
// lives: for tests of how the launcher's windows stack and come back under
// one, as on a player's desktop. It also ends with the test process or the
// thread that made the object (TiedChild.h). Throws std::runtime_error when
// it cannot start or does not take the display over.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);  // ":<number>"
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t m_pid = -1;
};

}  // namespace launcher::test
