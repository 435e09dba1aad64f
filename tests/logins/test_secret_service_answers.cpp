// The real launcher program's --forget-saved-logins against a stand-in for
// the Secret Service (secret_service_standin) on a session bus of the
// test's own, which answers every call with one chosen D-Bus error. The
// store's searches get that answer, and the forget tells it either as a
// store that could not be asked or as one that refused: the older single
// login then stays, in a line of its own.
//
// What the forget says is decided by the answers alone: a home with no
// settings (no list of saved logins, none in the system-wide folders), a
// launcher without a test environment beside it, no display.
#include "tests/support/PrivateSession.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using launcher::test::qpath;
using launcher::test::TempDir;
namespace fs = std::filesystem;

// One D-Bus error, and whether the forget must take it for a store that
// could not be asked (no one answers for the Secret Service) rather than
// for a refusal.
struct Answer {
    // The row's name.
    const char* name;
    const char* error;
    bool nobodyAnswers;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.error;
}

// Why the store did not do what it was asked, as the forget quotes it.
std::string reason(const Answer& answer) {
    return std::string("the Secret Service search failed: GDBus.Error:") + answer.error +
           ": refused by the stand-in";
}

// What the forget must write on standard error, line by line.
std::vector<std::string> expectedLines(const Answer& answer) {
    // The listing of the launcher's service failed, whatever the error:
    // the store did not say what it holds.
    std::vector<std::string> lines{"The system's password store could not be asked (" +
                                   reason(answer) + "); passwords saved there may stay."};
    // The older login's removal is told by its kind of failure.
    if (!answer.nobodyAnswers)
        lines.push_back(
            "Could not remove the older saved login from the system's password store (" +
            reason(answer) + "); it stays saved.");
    return lines;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + " (no line end)");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class SecretServiceAnswers : public ::testing::TestWithParam<Answer> {
protected:
    void SetUp() override {
        // What the session leaves behind when it ends (the bus daemon,
        // once dbus-run-session is gone) comes to this process, which can
        // then wait until it has gone too.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(install);
        fs::copy_file(LAUNCHER_PROGRAM, install / "MORVALauncher");
    }

    // Every process of the session is gone when the test ends, whatever
    // failed on the way: none holds a pipe of whoever runs the test.
    void TearDown() override {
        if (m_session.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_session.processId()), SIGKILL);
            m_session.waitForFinished();
        }
        if (m_group > 0) {
            ::kill(-m_group, SIGKILL);
            EXPECT_TRUE(groupGone()) << "a process of the session outlived it";
        }
    }

    // Whether no process of the session's group is left, once those that
    // came to this process have been collected.
    bool groupGone() const {
        return launcher::test::waitUntil([this] {
            while (::waitpid(-m_group, nullptr, WNOHANG) > 0) {
            }
            return ::kill(-m_group, 0) != 0 && errno == ESRCH;
        });
    }

    // The forget on a bus of its own where the stand-in answers with
    // `error`; its status (-1 when it did not end by itself) and standard
    // error.
    struct Run {
        int exitCode = -1;
        std::string err;
        std::string out;
    };
    Run forget(const std::string& error) {
        QStringList command = launcher::test::privateBusCommand(root.path());
        command << SECRET_SERVICE_STANDIN << "--error" << QString::fromStdString(error)
                << "--record" << qpath(record) << "--"
                << "./MORVALauncher"
                << "--forget-saved-logins";
        m_session.setWorkingDirectory(qpath(install));
        m_session.setProcessEnvironment(launcher::test::privateSessionEnvironment(root.path()));
        m_session.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_session.start(command.takeFirst(), command);
        Run run;
        if (!m_session.waitForStarted(launcher::test::FAULT_BOUND_MS)) {
            ADD_FAILURE() << "the session did not start";
            return run;
        }
        m_group = static_cast<pid_t>(m_session.processId());
        if (!m_session.waitForFinished(launcher::test::FAULT_BOUND_MS)) {
            ADD_FAILURE() << "the session did not end";
            return run;
        }
        if (m_session.exitStatus() == QProcess::NormalExit)
            run.exitCode = m_session.exitCode();
        run.err = m_session.readAllStandardError().toStdString();
        run.out = m_session.readAllStandardOutput().toStdString();
        return run;
    }

    // The calls that the stand-in answered, one "<interface> <member>
    // <path>" each.
    std::vector<std::string> answeredCalls() const {
        std::vector<std::string> calls;
        std::ifstream file(record);
        for (std::string line; std::getline(file, line);)
            calls.push_back(line);
        return calls;
    }

    TempDir root;
    fs::path install = root / "install";
    fs::path record = root / "answered";

private:
    QProcess m_session;
    pid_t m_group = -1;
};

}  // namespace

TEST_P(SecretServiceAnswers, TheForgetTellsEachErrorAsItsKind) {
    const Run run = forget(GetParam().error);

    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(linesOf(run.err), expectedLines(GetParam())) << run.out;
    // The error answered the store's search itself, not only a call that
    // libsecret lets fail (the properties its proxy loads first).
    const std::vector<std::string> calls = answeredCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "org.freedesktop.Secret.Service SearchItems /org/freedesktop/secrets"),
              calls.end())
        << ::testing::PrintToString(calls);
    // The stand-in and the bus have ended with the forget.
    EXPECT_TRUE(groupGone()) << "a process of the session outlived it";
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, SecretServiceAnswers,
    ::testing::Values(
        // No one answers for the Secret Service.
        Answer{"ServiceUnknown", "org.freedesktop.DBus.Error.ServiceUnknown", true},
        Answer{"NameHasNoOwner", "org.freedesktop.DBus.Error.NameHasNoOwner", true},
        Answer{"NoReply", "org.freedesktop.DBus.Error.NoReply", true},
        Answer{"Disconnected", "org.freedesktop.DBus.Error.Disconnected", true},
        // The Secret Service answered, and refused.
        Answer{"AccessDenied", "org.freedesktop.DBus.Error.AccessDenied", false},
        Answer{"Failed", "org.freedesktop.DBus.Error.Failed", false},
        Answer{"NotSupported", "org.freedesktop.DBus.Error.NotSupported", false},
        Answer{"IsLocked", "org.freedesktop.Secret.Error.IsLocked", false},
        // An error that GDBus does not know by name.
        Answer{"UnknownError", "org.velmora.StandIn.Error.Unknown", false}),
    [](const ::testing::TestParamInfo<Answer>& info) { return info.param.name; });
