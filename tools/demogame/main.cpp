// velmora-demo-game: a stand-in for the game, served to launchers as "morva"
// (and "morva_<D>" for a distribution). It shows the game server that the
// launcher handed over, writes logs/morva-<stamp>.log in its working folder
// for the support log to gather, and ends by Leave (exit code 0) or Crash
// (killed by SIGSEGV). It never prints its environment or the play token;
// its log records only whether a token came and the start of its SHA-256,
// so that tests can tell which token reached it.

#include "tools/demogame/DemoGameWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using launcher::demogame::DemoGameWindow;

// Control characters from outside become '?', so that a value cannot forge
// a log line.
QString printable(QString text) {
    for (auto& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return text;
}

class GameLog {
public:
    GameLog() {
        QDir().mkpath("logs");
        const QString stamp = QDateTime::currentDateTime().toString("yyMMdd_HHmmss_zzz");
        m_file.setFileName("logs/morva-" + stamp + ".log");
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            std::fprintf(stderr, "Velmora demo game: cannot write %s\n",
                         qPrintable(m_file.fileName()));
    }
    void line(const QString& text) {
        const QString stamped =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + " " + text + "\n";
        m_file.write(stamped.toUtf8());
        m_file.flush();
    }
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
};

[[noreturn]] void dieBySegfault() {
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    sigprocmask(SIG_UNBLOCK, &segv, nullptr);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    // A core file would hold the environment, and with it the play token.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QApplication app(argc, argv);
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const qsizetype mark = program.indexOf('_');
    const QString title = mark > 0 ? "Velmora (" + program.mid(mark + 1) + ")" : "Velmora";
    const QString gameServer = printable(qEnvironmentVariable("MORVA_GAMESERVER"));
    const QByteArray token = qgetenv("MORVA_PLAYCOOKIE");

    GameLog log;
    log.line("Velmora demo game " + printable(program) + " started (pid " +
             QString::number(QCoreApplication::applicationPid()) + ") in " +
             printable(QDir::currentPath()));
    log.line("Game server: " + (gameServer.isEmpty() ? QString("(none)") : gameServer));
    log.line(
        token.isEmpty()
            ? QString("Play token: none")
            : "Play token: received, SHA-256 begins " +
                  QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().left(16));
    std::printf("Velmora demo game: logging to %s\n", qPrintable(log.path()));
    std::fflush(stdout);

    DemoGameWindow window(
        title, gameServer,
        [&log] {
            log.line("Leave: exiting with code 0");
            QCoreApplication::exit(0);
        },
        [&log] {
            log.line("Crash: ending by SIGSEGV");
            dieBySegfault();
        });
    window.show();
    return app.exec();
}
