#pragma once

namespace launcher {

// OpenSSL frees every thread's state from its exit handler, while a worker
// thread that is still ending frees its own: a double free at exit, since
// QThread::wait() returns before the thread's exit clean-up has run. This
// turns that exit handler off; the system takes the memory back anyway.
// First thing in the main of every program that runs OpenSSL on worker
// threads (libcurl over TLS, hashing), before OpenSSL is used at all: once
// set up, its exit handler stays. A program that loads a library which sets
// OpenSSL up from its load-time constructor (libcpp-httplib) calls this from
// its preinit functions instead.
void keepLibraryCleanupFromRacingWorkers();

}  // namespace launcher
