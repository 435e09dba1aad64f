#pragma once

#include "launcher/update/UpdateError.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "launcher/update/manifest/UpdateManifest.h"

#include <memory>
#include <optional>
#include <string>

namespace launcher {

// Fetches and verifies the launcher manifest of one channel on a thread of
// its own, started before the window is built, so that the first update
// check usually finds it already there. It is the launcher's first thread,
// so it starts only once the process environment is final. Not a Qt object.
//
// The thread is detached: the process never waits for it. Everything it
// uses lives in a state shared with this object (the environment copied in),
// so it touches no global that a returning main() would destroy.
class EarlyManifestFetch final {
public:
    using Outcome = UpdateResult<UpdateManifest::Json>;

    // Starts the fetch at once, on a thread named "EarlyManifestFetch"
    // (cut to the system's limit where names are short).
    explicit EarlyManifestFetch(std::string channel,
                                const UpdaterEnvironment& env = updaterEnvironment());
    ~EarlyManifestFetch();
    EarlyManifestFetch(const EarlyManifestFetch&) = delete;
    EarlyManifestFetch& operator=(const EarlyManifestFetch&) = delete;

    const std::string& channel() const;

    // Waits for the fetch without a time-out (its network time-outs bound
    // the wait), then gives the verified manifest or the error it failed
    // with: the same outcome on every call, from any thread.
    Outcome result() const;

    // Seconds from construction to the end of the fetch; nothing while it runs.
    std::optional<double> elapsed() const;

    // The thread name, as the system shows it.
    static std::string threadName();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace launcher
