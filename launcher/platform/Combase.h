#pragma once

#include "launcher/platform/ComTypes.h"

namespace launcher::platform {

// combase's WindowsCreateString, WindowsDeleteString and
// RoGetActivationFactory, bound by name. Fails with the loader's reason, and
// with "not Windows" on every other system.
winrt::Result<winrt::EntryPoints> bindCombase();

}  // namespace launcher::platform
