/*
 * Moves `from` onto `to`, replacing a file already there and, with write-through, returning only
 * once the move has reached the disk; a failure gives the system's error text.
 */
#include "launcher/platform/ReplaceFile.h"

#include "launcher/text/WinText.h"

#include <windows.h>

namespace launcher::platform {

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
    if (!MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return win::errorText(GetLastError());
    return std::nullopt;
}

}  // namespace launcher::platform
