/*
 * Runs an Xvfb server and drives it through the xdotool and xwininfo programs. The constructor
 * hands the server a pipe's write end as descriptor 3 and reads the display number it writes there
 * up to a newline. When asked, it then puts a WindowManager on that display; stop ends the manager
 * before the server. Each query runs its tool with environment(), so it targets this display and
 * not the caller's, while the free functions take any environment and so serve other servers too.
 */
#include "tests/support/XvfbDisplay.h"

#include "tests/support/QtWait.h"
#include "tests/support/TiedChild.h"
#include "tests/support/WindowManager.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace launcher::test {

namespace {

using namespace std::chrono_literals;

// The fd on which Xvfb writes the display number it chose.
constexpr int DISPLAY_FD = 3;

// xdotool's output; nothing when it fails.
std::optional<QString> runXdotool(const QProcessEnvironment& environment,
                                  const QStringList& arguments, const QByteArray& input = {}) {
    // Each call starts a fresh xdotool; input goes to its standard input, and closing the write
    // channel lets xdotool see its end.
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start("xdotool", arguments);
    xdotool.write(input);
    xdotool.closeWriteChannel();
    if (!xdotool.waitForFinished(10'000) || xdotool.exitStatus() != QProcess::NormalExit ||
        xdotool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height, Desktop desktop, const std::string& server) {
    // Both ends are close-on-exec; startTiedChild gives the child only the write end, as
    // DISPLAY_FD.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    TiedChildStart start;
    start.arguments = {server,      "-displayfd", std::to_string(DISPLAY_FD),
                       "-screen",   "0",          screen,
                       "-nolisten", "tcp",        "-noreset"};
    start.handOver = pipe[1];
    start.handOverAs = DISPLAY_FD;
    try {
        m_pid = startTiedChild(std::move(start));
    } catch (...) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        // No child holds the pipe when the start fails, so both ends are closed before the
        // rethrow.
        throw;
    }
    ::close(pipe[1]);

    // Xvfb names its display once it listens, or ends and closes the pipe:
    // either comes, however busy the machine is, so no clock bounds the
    // wait: a server that hangs meets the test's own time-out.
    std::string number;
    // The loop can see end of file only because our own copy of the write end is closed above. It
    // reads byte by byte and stops at the first newline.
    while (number.empty() || number.back() != '\n') {
        char byte = 0;
        const ssize_t got = ::read(pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means end of file: the server ended or closed the descriptor before a full line.
        if (got != 1)
            break;
        number += byte;
    }
    ::close(pipe[0]);
    // For example "99\n" passes and becomes the name :99, while a bare "9" means the server
    // stopped before it finished the line.
    if (number.empty() || number.back() != '\n') {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not name its display");
    }
    number.pop_back();
    m_name = ":" + number;
    if (desktop == Desktop::WithWindowManager) {
        try {
            // The server already listens here, which WindowManager needs, since it waits until
            // xdotool finds the display managed.
            m_windowManager = std::make_unique<WindowManager>(m_name);
        } catch (...) {
            // The destructor does not run when a constructor throws, so stop() ends the server
            // that is already up.
            stop();
            throw;
        }
    }
}

XvfbDisplay::~XvfbDisplay() {
    stop();
}

void XvfbDisplay::stop() {
    // The manager ends first, while its display still exists.
    m_windowManager.reset();
    endTiedChild(m_pid);
}

QProcessEnvironment XvfbDisplay::environment(QProcessEnvironment base) const {
    base.insert("DISPLAY", QString::fromStdString(m_name));
    base.insert("QT_QPA_PLATFORM", "xcb");
    // Removed so that nothing the child starts finds the caller's Wayland session.
    base.remove("WAYLAND_DISPLAY");
    return base;
}

std::optional<std::string> XvfbDisplay::waitForWindow(qint64 pid,
                                                      std::chrono::milliseconds timeout) const {
    return waitForSearch({"--pid", QString::number(pid)}, timeout);
}

// Escaped and anchored, the title "a.b" matches only "a.b", not "axb" or "a.bc".
std::optional<std::string> XvfbDisplay::waitForWindowTitled(
    const std::string& title, std::chrono::milliseconds timeout) const {
    // xdotool takes a regular expression; the title is matched literally.
    return waitForSearch(
        {"--name", "^" + QRegularExpression::escape(QString::fromStdString(title)) + "$"}, timeout);
}

std::optional<std::string> XvfbDisplay::waitForWindowSized(
    qint64 pid, QSize size, std::chrono::milliseconds timeout) const {
    const auto env = environment();
    // getwindowgeometry --shell prints lines such as WIDTH=640 and HEIGHT=480; a window matches
    // when both appear as consecutive lines.
    const QString shape =
        QStringLiteral("WIDTH=%1\nHEIGHT=%2\n").arg(size.width()).arg(size.height());
    QString found;
    waitUntil(
        [&] {
            const auto windows =
                runXdotool(env, {"search", "--onlyvisible", "--pid", QString::number(pid)});
            for (const QString& window :
                 windows.value_or(QString()).split('\n', Qt::SkipEmptyParts)) {
                const auto geometry = runXdotool(env, {"getwindowgeometry", "--shell", window});
                // runXdotool trims the final newline, so one is added back; then "HEIGHT=48\n"
                // cannot match inside "HEIGHT=480\n".
                if (geometry && (*geometry + '\n').contains(shape)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    // found carries the result out of the wait; it stays empty when no window matched within
    // timeout.
    if (found.isEmpty())
        return std::nullopt;
    return found.toStdString();
}

std::optional<std::string> XvfbDisplay::waitForSearch(const QStringList& search,
                                                      std::chrono::milliseconds timeout) const {
    const auto env = environment();
    QString window;
    waitUntil(
        [&] {
            // Only the first id is kept; a failed run yields an empty string, so the wait goes on.
            window = runXdotool(env, QStringList{"search", "--onlyvisible"} + search)
                         .value_or(QString())
                         .section('\n', 0, 0);
            return !window.isEmpty();
        },
        timeout);
    if (window.isEmpty())
        return std::nullopt;
    return window.toStdString();
}

bool XvfbDisplay::pressKey(const std::string& window, const std::string& key) const {
    // Real key events (XTEST) into the focused window: some programs ignore
    // the synthetic events that "key --window" sends.
    return runXdotool(environment(), {"windowfocus", "--sync", QString::fromStdString(window),
                                      "key", QString::fromStdString(key)})
        .has_value();
}

// --file - reads the text from standard input, and --delay 20 puts 20 ms between keystrokes.
bool XvfbDisplay::typeText(const std::string& window, const std::string& text) const {
    return runXdotool(environment(),
                      {"windowfocus", "--sync", QString::fromStdString(window), "type", "--delay",
                       "20", "--file", "-"},
                      QByteArray::fromStdString(text))
        .has_value();
}

bool XvfbDisplay::isVisible(const std::string& window) const {
    return isViewableOnServer(environment(), window);
}

bool isViewableOnServer(const QProcessEnvironment& environment, const std::string& window) {
    // An empty --name pattern matches every visible window, so the window is looked up among all
    // viewable ids.
    const auto found = runXdotool(environment, {"search", "--onlyvisible", "--name", ""});
    // Ids are compared as whole lines, so 12 does not match 123.
    return found && found->split('\n').contains(QString::fromStdString(window));
}

std::optional<QRect> serverGeometry(const QProcessEnvironment& environment,
                                    const std::string& window) {
    const auto shell =
        runXdotool(environment, {"getwindowgeometry", "--shell", QString::fromStdString(window)});
    if (!shell)
        return std::nullopt;
    QMap<QString, int> values;
    // Each KEY=integer line is stored; a line whose value is not an integer is skipped.
    for (const QString& line : shell->split('\n')) {
        bool number = false;
        const int value = line.section('=', 1).toInt(&number);
        if (number)
            values.insert(line.section('=', 0, 0), value);
    }
    // If any of the four keys is missing, the answer is nothing rather than a rectangle with
    // zeros.
    for (const char* key : {"X", "Y", "WIDTH", "HEIGHT"}) {
        if (!values.contains(key))
            return std::nullopt;
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

std::optional<QRect> XvfbDisplay::geometry(const std::string& window) const {
    return serverGeometry(environment(), window);
}

std::string XvfbDisplay::describe() const {
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(environment());
    xwininfo.start("xwininfo", {"-root", "-children"});
    // Its exit status is not checked; if it fails, its output is just empty and no window lines
    // follow.
    xwininfo.waitForFinished(10'000);
    // xdotool names windows in decimal, xwininfo in hexadecimal.
    QStringList shown;
    for (const QString& id : runXdotool(environment(), {"search", "--onlyvisible", "--name", ""})
                                 .value_or(QString())
                                 .split('\n', Qt::SkipEmptyParts))
        shown.append(QStringLiteral("0x") + QString::number(id.toULongLong(), 16));
    QString text = QStringLiteral("windows, top first:\n");
    // The unnamed helper windows that every Qt program makes say nothing.
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
        const QString window = line.trimmed();
        if (!window.startsWith("0x") || window.contains("(has no name)"))
            continue;
        // The first word of each line is the window's id, checked against the visible set to mark
        // it shown or unmapped.
        text += (shown.contains(window.section(' ', 0, 0)) ? QStringLiteral("  shown   ")
                                                           : QStringLiteral("  unmapped ")) +
                window + '\n';
    }
    bool number = false;
    // number stays false when getwindowfocus fails or prints no integer, and the focus then reads
    // unknown.
    const qulonglong focus =
        runXdotool(environment(), {"getwindowfocus"}).value_or(QString()).toULongLong(&number);
    text +=
        QStringLiteral("keyboard focus: ") +
        (number ? QStringLiteral("0x") + QString::number(focus, 16) : QStringLiteral("unknown")) +
        '\n';
    return text.toStdString();
}

bool moveOnServer(const QProcessEnvironment& environment, const std::string& window, QPoint place) {
    return runXdotool(environment, {"windowmove", QString::fromStdString(window),
                                    QString::number(place.x()), QString::number(place.y())})
        .has_value();
}

bool XvfbDisplay::moveWindow(const std::string& window, QPoint place) const {
    return moveOnServer(environment(), window, place);
}

bool XvfbDisplay::click(const std::string& window, QPoint point) const {
    const QString id = QString::fromStdString(window);
    // With --window, point is taken from the window's corner; button 1 is the left button.
    return runXdotool(environment(), {"mousemove", "--window", id, QString::number(point.x()),
                                      QString::number(point.y()), "click", "1"})
        .has_value();
}

}  // namespace launcher::test
