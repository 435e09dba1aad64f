#pragma once

// UTF-8 paths and system errors of the patcher's file layer on Windows.

#include "launcher/patcher/PatchFiles.h"
#include "launcher/text/WinText.h"

namespace launcher::patcher::win {

using platform::win::narrow;
using platform::win::widen;

// The last error of the calling thread, with the system's description.
OsError lastError();

}  // namespace launcher::patcher::win
