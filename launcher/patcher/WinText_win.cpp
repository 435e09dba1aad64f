/*
 * Turns the thread's last Windows error code into an OsError with the system's text.
 */
#include "launcher/patcher/WinText.h"

#include <windows.h>

namespace launcher::patcher::win {

OsError lastError() {
    const DWORD code = GetLastError();
    return {static_cast<int>(code), platform::win::errorText(code)};
}

}  // namespace launcher::patcher::win
