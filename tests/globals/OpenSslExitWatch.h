#pragma once

// For small programs that show whether OpenSSL's exit handler is in place
// (LibraryCleanup.h): built into each on its own, so that it brings in no
// library that could set OpenSSL up before main.

namespace launcher::test {

// The status a watched program ends with when OpenSSL cleaned up at exit.
inline constexpr int OPENSSL_CLEANED_UP_AT_EXIT = 97;
// The status of a watch that could not be set.
inline constexpr int OPENSSL_WATCH_FAILED = 96;

// Uses OpenSSL as a worker's first TLS connection does, then has OpenSSL's
// clean-up, if it runs at exit, end the process with
// OPENSSL_CLEANED_UP_AT_EXIT. Returns 0, or OPENSSL_WATCH_FAILED.
int watchOpenSslExit();

}  // namespace launcher::test
