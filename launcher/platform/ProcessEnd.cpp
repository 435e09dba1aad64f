/*
 * Ends the process through _Exit after flushing every C output stream, calling first a watch that
 * tests may set.
 */
#include "launcher/platform/ProcessEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace launcher::platform {

namespace {
std::atomic<ProcessEndWatch> g_watch{nullptr};
}

void endProcessNow(int status) {
    std::fflush(nullptr);
    if (const ProcessEndWatch watch = g_watch.load())
        watch(status);
    std::_Exit(status);
}

void setProcessEndWatchForTesting(ProcessEndWatch watch) {
    g_watch.store(watch);
}

}  // namespace launcher::platform
