#pragma once

#include "launcher/globals/Platform.h"

#include <functional>

class QAction;
class QObject;

namespace launcher {

// The least form of the settings row that switches the unlock of saved
// logins on and off, until the saved-login glue of the login form brings
// its own: a checkable action named after the system's unlock service,
// ticked and enabled as the caller says, whose toggling calls
// `setTouchIDEnabled`. Only made where an unlock provider exists.
QAction* makeUnlockAction(QObject* parent, Platform platform, bool checked, bool enabled,
                          std::function<void(bool)> setTouchIDEnabled);

}  // namespace launcher
