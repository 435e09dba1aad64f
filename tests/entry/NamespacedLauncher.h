#pragma once

#include "tests/entry/LauncherInstall.h"
#include "tests/support/XvfbDisplay.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace launcher::test {

// Middles of the main window's controls, in window pixels (where Linux and
// Windows place them).
namespace WindowPoints {
inline const QPoint CLOSE_BUTTON{933 + 14, 25 + 14};
inline const QPoint ACCOUNT_FIELD{515 + 105, 235 + 14};
inline const QPoint PASSWORD_FIELD{515 + 105, 276 + 14};
inline const QPoint PLAY_BUTTON{740 + 50, 242 + 19};
inline const QPoint SAVE_LOGIN{741 + 6, 285 + 11};
}  // namespace WindowPoints

// The launcher of an install in a private network namespace
// (scripts/in-test-network.sh), started by the runner with `runnerArguments`
// before the command, in the install's working folder, on `display`; the
// runner's and the launcher's output go together into one channel. Gone
// while the runner still runs, it ends the runner with TERM, so that the
// runner ends the launcher and the service (and kills it only when it does
// not end).
class NamespacedLauncher {
public:
    NamespacedLauncher(const LauncherInstall& launcher, const XvfbDisplay& display,
                       const QStringList& runnerArguments, const QStringList& environment = {});
    ~NamespacedLauncher();
    NamespacedLauncher(const NamespacedLauncher&) = delete;
    NamespacedLauncher& operator=(const NamespacedLauncher&) = delete;

    // The runner's exit code, which is the launcher's; -1 when it did not end.
    int waitForExit();
    // The output so far (kept, so that it can be read more than once).
    std::string output();
    // Whether the runner still runs, or how it ended: for failure messages.
    std::string status();
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    std::string m_output;
};

// The runner's arguments for the local game service with `content`, keeping
// its state in `state` and writing the test environment into the install.
QStringList serviceArguments(const LauncherInstall& launcher, const std::string& content,
                             const std::filesystem::path& state);

// The (path, note) pairs of the service's request record in `state` for
// one host, in the order the requests were answered.
std::vector<std::pair<std::string, std::string>> requestsTo(const std::filesystem::path& state,
                                                            const std::string& host);

// What the X server shows of `window`, also kept in `file`.
QImage grab(const XvfbDisplay& display, const std::string& window,
            const std::filesystem::path& file);

// The number of colours among every seventh pixel of every seventh row: a
// painted window shows hundreds, one not painted yet a few.
std::size_t sampledColours(const QImage& picture);

}  // namespace launcher::test
