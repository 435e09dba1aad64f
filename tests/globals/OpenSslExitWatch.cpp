#include "tests/globals/OpenSslExitWatch.h"

#include <openssl/crypto.h>

#include <unistd.h>

namespace launcher::test {
namespace {

// Runs from OpenSSL's clean-up only: the status is the report.
void reportCleanUp() {
    ::_exit(OPENSSL_CLEANED_UP_AT_EXIT);
}

}  // namespace

int watchOpenSslExit() {
    // What libcurl asks for when it sets OpenSSL up; the first call that
    // does any set-up registers the exit handler unless it was turned off.
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1 ||
        OPENSSL_atexit(reportCleanUp) != 1)
        return OPENSSL_WATCH_FAILED;
    return 0;
}

}  // namespace launcher::test
