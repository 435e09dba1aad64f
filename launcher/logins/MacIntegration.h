#pragma once

// The launcher's macOS integrations: Touch ID (LocalAuthentication) and the
// Dock icon (AppKit). Both frameworks are reached at run time through two
// loaders whose outcome is settled by their first use, once per process;
// where a framework cannot be reached (every system but macOS) no unlock is
// offered and the Dock is left alone. Lines begin ":MacIntegration: ".

#include "launcher/logins/UnlockProvider.h"
#include "launcher/platform/ObjcRuntime.h"

#include <memory>
#include <optional>
#include <string>

namespace launcher {

namespace mac {
struct ReplyLink;
}

class TouchID final : public UnlockProvider {
    Q_OBJECT

public:
    TouchID();  // touches no framework
    ~TouchID() override;

    // Asks the system anew on every call (Touch ID or the Mac password).
    bool isAvailable() override;
    // Whether Touch ID itself can be used; otherwise the Mac password is
    // asked for.
    bool hasBiometrics() override;
    // Starts an evaluation and returns at once; every call starts its own.
    // The reply arrives on a framework thread and is handed to this
    // object's thread, where finished() is emitted.
    void authenticate(const QString& reason) override;

private:
    friend struct mac::ReplyLink;

    // On the GUI thread, once per evaluation. `context` is the evaluation's
    // own context, kept alive by the reply until here.
    void _reply(bool success, const std::optional<std::string>& description, objc::Id context);

    objc::Object m_context;  // the latest evaluation's context
    std::shared_ptr<mac::ReplyLink> m_link;
};

// Shows the Dock icon and brings the launcher to the front, or hides it.
void setDockIconVisible(bool visible);

// For tests, before the first use of anything here: load the runtime and
// the frameworks from these paths.
void setMacLibraryPathsForTesting(const objc::LibraryPaths& paths);

// For tests: both loaders unsettled and the system's paths back, as at the
// start of the process (a library once loaded stays loaded). Only while no
// evaluation waits for its reply.
void resetMacIntegrationForTesting();

}  // namespace launcher
