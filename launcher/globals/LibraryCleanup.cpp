#include "launcher/globals/LibraryCleanup.h"

#include <openssl/crypto.h>

namespace launcher {

void keepLibraryCleanupFromRacingWorkers() {
    // A failure here shows as a later OpenSSL call that fails, where it is
    // reported with its context.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace launcher
