#include "tests/support/WindowManager.h"

#include "tests/support/CStrings.h"
#include "tests/support/QtWait.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0)
            environment.emplace_back(*variable);
    }
    std::vector<char*> envp = cStrings(environment);
    std::string program = "openbox";
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int started = ::posix_spawnp(&m_pid, "openbox", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        throw std::runtime_error(std::string("cannot start openbox: ") + std::strerror(started));
    if (!waitUntil([&] { return managed(display); }, 10s)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("openbox did not take the display over");
    }
}

WindowManager::~WindowManager() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

}  // namespace launcher::test
