#pragma once

// What the Play road takes from the system, so that tests can put their own
// in its place: the monotonic clock of the patch freshness, the login
// service, the patcher thread, the Desktop folder and the Dock icon. Each
// member left empty means the system's own.

#include "launcher/play/LoginThread.h"
#include "launcher/play/PatchControl.h"

#include <QString>
#include <QThread>

#include <functional>

namespace launcher {

struct PlaySeams {
    // Monotonic seconds.
    PatchControl::Clock clock;
    LoginService loginService;
    // Makes a patcher thread for the request with every connection made
    // (see connectPatcherThread), not started.
    PatchControl::Launch makePatcherThread;
    // The writable Desktop folder; empty when the system names none.
    std::function<QString()> desktopFolder;
    std::function<void(bool visible)> dockIcon;
};

}  // namespace launcher
