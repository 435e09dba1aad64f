/*
 * Replaces the process globals wholesale with a fresh Globals carrying the given addresses and dev
 * flag; a test environment is set only when a domain is given.
 */
#include "tests/gui/ServiceGlobals.h"

#include "launcher/globals/globals.h"

namespace launcher::test {

void setWebGlobals(const WebGlobals& values) {
    Globals g;
    g.IS_DEV = values.dev;
    g.URL_LAUNCHER_API = values.launcherApi;
    g.URL_RELEASE_NOTES_API = values.releaseNotesApi;
    g.URL_STATUS = values.status;
    g.URL_BACKGROUND = values.background;
    if (values.testDomain)
        g.TEST_ENVIRONMENT.emplace(*values.testDomain, values.caBundle);
    setGlobalsForTesting(std::move(g));
}

}  // namespace launcher::test
