#pragma once

#include <functional>

class QString;
class QWidget;

namespace launcher::gui {

// What a button asks of the widget that holds it. A window's buttons are
// created with their host as parent and call these without arguments: the
// close button shutdown(), the minimise button minimize(), the gear
// showSettings() and Play handleEnterKey(). Hosts are unrelated widget
// classes (the canvas, the settings panel, the release-notes popup), so each
// derives from this beside its Qt class and overrides what its buttons use.
// An operation that a host does not override is a programming error: it is
// reported as a critical message and stops a debug build.
class ButtonHost {
public:
    virtual ~ButtonHost() = default;

    virtual void shutdown();
    virtual void minimize();
    virtual void showSettings();
    virtual void handleEnterKey();
    // The window's status line, for a link or page that nothing opened.
    virtual void showStatus(const QString& text);

    // The host of a button's parent, or null (after the same report) when
    // that widget is no ButtonHost.
    static ButtonHost* of(QWidget* parent, const char* operation);
    // What puts a text on the status line of the window that `window` is.
    static std::function<void(const QString&)> statusLineOf(QWidget* window);
};

}  // namespace launcher::gui
