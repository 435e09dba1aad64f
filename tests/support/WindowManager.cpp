/*
 * Starts openbox as a tied child on the given display, then polls xdotool until it can read a
 * desktop count there, which shows the manager has taken the display over; the destructor ends the
 * child.
 */
#include "tests/support/WindowManager.h"

#include "tests/support/QtWait.h"
#include "tests/support/TiedChild.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace launcher::test {

namespace {

using namespace std::chrono_literals;

// Whether a window manager has taken `display` over: it then keeps the
// desktop count that xdotool asks for, which X alone does not have.
bool managed(const std::string& display) {
    // xdotool gets this process's variables with only DISPLAY replaced, so PATH and the rest still
    // hold.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start("xdotool", {"get_num_desktops"});
    return xdotool.waitForFinished(10'000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
    std::vector<std::string> environment{"DISPLAY=" + display};
    // Every inherited DISPLAY entry is skipped, so the one at the front is the only one openbox
    // sees.
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0)
            environment.emplace_back(*variable);
    }
    TiedChildStart manager;
    manager.arguments = {"openbox"};
    manager.environment = std::move(environment);
    m_pid = startTiedChild(std::move(manager));
    // On time-out the child is killed outright and reaped before the throw, since no destructor
    // runs for a constructor that throws.
    if (!waitUntil([&] { return managed(display); })) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("openbox did not take the display over");
    }
}

WindowManager::~WindowManager() {
    endTiedChild(m_pid);
}

}  // namespace launcher::test
