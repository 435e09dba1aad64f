#pragma once

#include <optional>
#include <string>

namespace launcher::test {

// The service addresses and the test environment of this process, in place
// of what the command line and test-environment.json would give.
struct WebGlobals {
    std::string launcherApi = "https://api.velmora.example/launcher/";
    std::string releaseNotesApi = "https://api.velmora.example/releasenotes/";
    std::string status = "https://status.velmora.example/";
    std::string background = "https://api.velmora.example/launcher/bgimg/";
    // A test environment of this domain trusting only this CA; none in
    // production.
    std::optional<std::string> testDomain;
    std::optional<std::string> caBundle;
    bool dev = false;
};
void setWebGlobals(const WebGlobals& values);

}  // namespace launcher::test
