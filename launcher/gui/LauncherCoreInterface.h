#pragma once

#include <QList>
#include <QString>

#include <optional>

class QAction;

namespace launcher::gui {

// What the window asks of the launcher core, which creates the window and
// implements this. Everything runs on the GUI thread.
class LauncherCoreInterface {
public:
    virtual ~LauncherCoreInterface() = default;

    // A login from the Enter handler (username trimmed, password as typed, no
    // code) or from the two-step code prompt (with the code). Returns at
    // once; the core applies its own guards for the current state and
    // reports every outcome later.
    virtual void handleLogin(const QString& username, const QString& password,
                             const std::optional<QString>& gtoken) = 0;

    // Unlocks the saved login of `username` with the system's unlock service.
    // False, with nothing done, when unlocking is off, "Save Login?" is not
    // ticked or no login of that name is saved; true when the core has taken
    // over (a prompt, or its own reason on the status line).
    virtual bool tryTouchIDLogin(const QString& username) = 0;

    // The actions that the settings panel shows, made when the core starts.
    virtual QList<QAction*> settingsActions() const = 0;

    // Called by the window after it has closed itself: stops the workers and
    // quits, unless a launcher update is being installed.
    virtual void shutdown() = 0;
};

}  // namespace launcher::gui
