#pragma once

#include "launcher/platform/CredentialStore.h"

#include <memory>

namespace launcher::platform {

// The credential store of the system this launcher was built for: the
// Credential Manager on Windows, the Keychain on macOS, the Secret Service
// elsewhere. Fixed at build time; nothing is probed. Construction touches no
// system service.
std::unique_ptr<CredentialStore> makeSystemCredentialStore();

}  // namespace launcher::platform
