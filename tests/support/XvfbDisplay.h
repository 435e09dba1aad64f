#pragma once

#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace launcher::test {

class WindowManager;

// An Xvfb server on a display number that it picks itself, for as long as
// the object lives, with a window manager on it if asked. Both also end
// when the test process does, aborted or killed, and when the thread that
// made the object ends (TiedChild.h). Throws std::runtime_error when either
// cannot start. `server` is the X server's program, found on PATH: a test
// of the fixture's own end gives a stand-in.
class XvfbDisplay {
public:
    enum class Desktop { Bare, WithWindowManager };
    explicit XvfbDisplay(int width = 1280, int height = 800, Desktop desktop = Desktop::Bare,
                         const std::string& server = "Xvfb");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& name() const { return m_name; }  // ":<number>"
    // `base` with DISPLAY set to this display and Qt told to use X11.
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // The visible window of a process, found with xdotool, once it is mapped;
    // nothing when none shows within `timeout`.
    std::optional<std::string> waitForWindow(qint64 pid, std::chrono::milliseconds timeout) const;
    // The visible window whose title is exactly `title`, once it is mapped.
    std::optional<std::string> waitForWindowTitled(const std::string& title,
                                                   std::chrono::milliseconds timeout) const;
    // The visible window of a process that has exactly `size`, once it is
    // mapped: for a window without a title.
    std::optional<std::string> waitForWindowSized(qint64 pid, QSize size,
                                                  std::chrono::milliseconds timeout) const;
    // Moves `window` to `place` on the screen as a window manager would for
    // a drag, so that the window itself never asked for that place.
    bool moveWindow(const std::string& window, QPoint place) const;
    // Moves the pointer to `point` of `window` and clicks the left button.
    bool click(const std::string& window, QPoint point) const;
    // Sends one key (an X key name such as "Return") to `window`.
    bool pressKey(const std::string& window, const std::string& key) const;
    // Types `text` into `window` with real key events. The text goes to
    // xdotool on its standard input, never on its command line.
    bool typeText(const std::string& window, const std::string& text) const;
    // Whether `window` is mapped and viewable now.
    bool isVisible(const std::string& window) const;
    // Where `window` stands on the screen and its size; nothing when xdotool
    // cannot tell.
    std::optional<QRect> geometry(const std::string& window) const;
    // The screen's top-level windows from the top down (id, title, place)
    // and the window that has the keyboard: what a failure message shows
    // of a window that could not be seen or reached.
    std::string describe() const;

private:
    // Ends the window manager and the server.
    void stop();
    // The first visible window that xdotool's search finds with these terms.
    std::optional<std::string> waitForSearch(const QStringList& search,
                                             std::chrono::milliseconds timeout) const;

    pid_t m_pid = -1;
    std::unique_ptr<WindowManager> m_windowManager;
    std::string m_name;
};

// Where the X server of `environment`'s DISPLAY has `window` and its size,
// as xdotool tells; nothing when it cannot.
std::optional<QRect> serverGeometry(const QProcessEnvironment& environment,
                                    const std::string& window);
// Whether that server has `window` mapped and viewable now.
bool isViewableOnServer(const QProcessEnvironment& environment, const std::string& window);
// Moves `window` on that server as XvfbDisplay::moveWindow does.
bool moveOnServer(const QProcessEnvironment& environment, const std::string& window, QPoint place);

}  // namespace launcher::test
