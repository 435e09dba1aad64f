/*
 * Builds the credential store chosen for the target platform at compile time and hands its
 * ownership to the caller.
 */
#include "launcher/platform/SystemCredentialStore.h"

#if defined(_WIN32)
#include "launcher/platform/WindowsCredentialStore.h"
#elif defined(__APPLE__)
#include "launcher/platform/KeychainStore.h"
#else
#include "launcher/platform/SecretServiceStore.h"
#endif

namespace launcher::platform {

std::unique_ptr<CredentialStore> makeSystemCredentialStore() {
#if defined(_WIN32)
    return std::make_unique<WindowsCredentialStore>();
#elif defined(__APPLE__)
    return std::make_unique<KeychainStore>();
#else
    return std::make_unique<SecretServiceStore>();
#endif
}

}  // namespace launcher::platform
