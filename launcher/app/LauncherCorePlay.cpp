// The Play road of the launcher core: patch control, login, the game's
// start and watch, the crash box and the support log. The rules themselves
// live in PatchControl, LoginReply, GameStart, CrashHelp and SupportBundle;
// here they meet the window and the core's state.
#include "launcher/app/LauncherCore.h"
#include "launcher/app/PatcherWiring.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/logins/MacIntegration.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/platform/DesktopOpener.h"
#include "launcher/play/CrashHelp.h"
#include "launcher/play/GameMonitorThread.h"
#include "launcher/play/GameProcess.h"
#include "launcher/play/GameStart.h"
#include "launcher/play/LoginReply.h"
#include "launcher/play/LoginThread.h"
#include "launcher/play/SupportBundle.h"
#include "launcher/update/UpdateCheckThread.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <string>

namespace launcher {

namespace {

std::optional<std::string> testDomain() {
    // The test environment's domain if one is set, else none; it goes to the support log's
    // environment.
    if (const auto& environment = globals().TEST_ENVIRONMENT)
        return environment->domain;
    return std::nullopt;
}

void showDockIcon(const PlaySeams& seams, bool visible) {
    // The seam, when set, takes the place of the platform call.
    if (seams.dockIcon)
        seams.dockIcon(visible);
    else
        setDockIconVisible(visible);
}

// Every text of the box as plain text: the informative text's label reads
// markup unless told otherwise.
void makePlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

}  // namespace

// ---- Settings actions: the repair ----

void LauncherCore::repairGameFiles() {
    // The repair is refused while the game runs or a login or update is busy; a click while a
    // repair runs does nothing.
    if (isGameRunning()) {
        changeUpdateText(QStringLiteral("Close the game first, then repair its files."));
        return;
    }
    if (m_loginThread || m_updateInProgress || m_updateInstallThread) {
        changeUpdateText(QStringLiteral("Please wait a moment, then try the repair again."));
        return;
    }
    if (m_patchControl->repairRunning())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Repair Game Files"),
                    QStringLiteral("Check every game file and download any that are damaged or "
                                   "missing?\n\nThis reads all of the game's files, so it can "
                                   "take a few minutes."),
                    QMessageBox::Yes | QMessageBox::No, m_gui->mainFrame());
    // Yes is the default, so Enter starts the repair.
    box.setDefaultButton(QMessageBox::Yes);
    makePlainText(box);
    if (box.exec() != QMessageBox::Yes)
        return;
    m_patchControl->startRepair();
}

// ---- Patch control ----

patcher::LauncherPatcherThread* LauncherCore::patchThread() const {
    // Gives null when the patch thread is of another type, as a seam may make.
    return qobject_cast<patcher::LauncherPatcherThread*>(m_patchControl->patchThread());
}

void LauncherCore::startPatcher(const QString& distribution, bool repair, const QString& token) {
    m_patchControl->startPatcher(distribution, repair, token);
}

QThread* LauncherCore::_launchPatcherThread(const PatchRequest& request) {
    // The seam, when set, makes the thread; otherwise a patcher thread is wired to the window and
    // the patch control.
    if (m_playSeams.makePatcherThread)
        return m_playSeams.makePatcherThread(request);
    auto* thread =
        new patcher::LauncherPatcherThread(request.distribution, request.repair, request.token);
    connectPatcherThread(thread, m_gui.get(), *m_patchControl);
    return thread;
}

// ---- Login ----

void LauncherCore::handleLogin(const QString& username, const QString& password,
                               const std::optional<QString>& gtoken) {
    // The core's state is gathered for loginGuard, which decides what Play does.
    LoginGuardState state;
    state.loginInFlight = m_loginThread != nullptr;
    state.launcherUpdateBlocked = m_launcherUpdateBlocked;
    state.updateCheckRunning = m_updateCheckThread && m_updateCheckThread->isRunning();
    state.updateInstallExists = m_updateInstallThread != nullptr;
    state.gameRunning = isGameRunning();
    state.patchState = m_patchControl->patchState();
    state.twoFactorCode = gtoken.has_value();

    const LoginGuard guard = loginGuard(state);
    // Ignore says nothing; the launcher update is retried without a status text of its own.
    if (guard == LoginGuard::Ignore)
        return;
    if (guard == LoginGuard::RetryLauncherUpdate) {
        startLauncherUpdateCheck();
        return;
    }
    changeUpdateText(loginGuardText(guard));
    // A failed patch is run again with the last distribution and token, and no login starts.
    if (guard == LoginGuard::RetryPatch)
        startPatcher(m_patchControl->patchDistribution(), false, m_patchControl->patchToken());
    if (guard != LoginGuard::Login)
        return;

    // Kept until the reply, for the save or forget and for a two-factor retry.
    m_loginCredentials.emplace(username, password);
    m_loginThread = std::make_unique<LoginThread>(loginForm(username, password, gtoken),
                                                  m_playSeams.loginService);
    connect(m_loginThread.get(), &LoginThread::loginResult, this,
            &LauncherCore::handleLoginResponse);
    m_loginThread->start();
}

void LauncherCore::handleLoginResponse(const QVariant& response) {
    // It has emitted already: the wait covers its last steps.
    m_loginThread->wait();
    // Reset before the branches, so a two-factor retry through handleLogin is not ignored as a
    // login in flight.
    m_loginThread.reset();
    const auto [username, password] = *m_loginCredentials;
    m_loginCredentials.reset();

    const LoginAnswer answer = answerLogin(response);
    if (!answer.logLine.empty())
        logLine(answer.logLine);
    switch (answer.branch) {
        case LoginBranch::Success:
            handleLoginSuccess(username, password, response.toMap());
            return;
        case LoginBranch::TwoFactor:
            changeUpdateText(answer.statusText);
            m_gui->createInputDialog(
                QString::fromLatin1(TWO_FACTOR_TITLE), answer.message, username, password,
                [this](const QString& user, const QString& pass, const QString& code) {
                    // Called again with the code, so the guard sees a two-factor code.
                    handleLogin(user, pass, code);
                });
            return;
        case LoginBranch::Wardex:
            changeUpdateText(answer.statusText);
            m_gui->createMessageBox(QString::fromLatin1(WARDEX_BOX_TEXT), answer.statusText,
                                    QString::fromLatin1(GUI_WARDEX_TITLE),
                                    QString::fromLatin1(GUI_WARDEX_MESSAGE));
            return;
        case LoginBranch::Unreachable:
        case LoginBranch::Listed:
        case LoginBranch::Unlisted:
            changeUpdateText(answer.statusText);
            return;
    }
}

void LauncherCore::handleLoginSuccess(const QString& username, const QString& password,
                                      const QVariantMap& response) {
    m_addingAccount.reset();
    // Reset on each success, so only this login's notice is repeated after the game.
    m_savedLoginNotice.reset();
    // Ticked saves, with FULL only logged; unticked forgets a saved login unless a save failure
    // caused the untick.
    if (m_gui->mainFrame()->subframe()->rememberMe()->isChecked()) {
        const QString result = m_savedLogins->save(username, password);
        if (result == SavedLogins::SAVED) {
            m_autofilledAccount = m_savedLogins->find(username);
            refreshSavedLogins();
        } else if (result == SavedLogins::FULL) {
            logLine(":LauncherCore: Login not saved: " + std::to_string(SavedLogins::MAX_ACCOUNTS) +
                    " are saved already");
        } else {
            // FAILED always comes with its reason.
            _showLoginNotSaved(*m_savedLogins->lastSaveFailure());
        }
    } else if (!m_rememberMeUntickedBySaveFailure && m_savedLogins->find(username)) {
        // Names whose password stayed are kept as the notice to repeat after the game.
        if (const QStringList stayed = _forgetSavedLogin(username); !stayed.isEmpty())
            m_savedLoginNotice = stayed;
    }

    // A reply without a distribution stops here; the login's save or forget has already run.
    const LoginDistribution distribution = loginDistribution(response);
    if (!distribution.name) {
        logLine(distribution.logLine);
        changeUpdateText(QString::fromLatin1(LOGIN_INVALID_DISTRIBUTION_TEXT));
        return;
    }
    // Up to date: the game starts now; otherwise the launch waits for the patch run with the
    // reply's token.
    if (m_patchControl->isFresh(*distribution.name)) {
        handleOpenGame(response, *distribution.name);
        return;
    }
    m_patchControl->setPendingLaunch(PendingLaunch{response, *distribution.name});
    startPatcher(*distribution.name, false, replyText(response, "token"));
}

// ---- The game ----

bool LauncherCore::isGameRunning() const {
    return m_gameProcess && m_gameProcess->isRunning();
}

QString LauncherCore::_logsFolder() const {
    return QDir::current().absoluteFilePath(QString::fromLatin1(SupportBundle::LOG_DIR));
}

void LauncherCore::handleOpenGame(const QVariantMap& response, const QString& distribution) {
    if (isGameRunning())
        return;
    // exec is used only when the manifest gives a string; otherwise an empty string goes to
    // gameStart.
    const QVariant exec = m_patchControl->manifestInfo().value(QStringLiteral("exec"));
    const GameLogin login{replyText(response, "token").toStdString(),
                          replyText(response, "gameserver").toStdString()};
    const GameStart plan = gameStart(
        m_options.platform, QDir::currentPath().toStdString(), distribution.toStdString(),
        exec.typeId() == QMetaType::QString ? exec.toString().toStdString() : std::string(), login,
        platform::currentEnvironment());
    auto started = startGame(plan);
    if (!started) {
        logLine(":LauncherCore: Failed to start the game: " + started.error().message);
        changeUpdateText(QString::fromLatin1(GAME_START_FAILED_TEXT));
        return;
    }
    m_gameProcess = std::move(started).value();
    changeUpdateText(QString::fromLatin1(GAME_STARTED_TEXT));

    // The watch of an earlier game has reported or is about to: it is
    // stopped, and a late report of it names a monitor that is gone.
    m_gameMonitorThread = std::make_unique<GameMonitorThread>(m_gameProcess);
    GameMonitorThread* monitor = m_gameMonitorThread.get();
    // The pointer is captured, so a report from a replaced monitor is dropped.
    connect(monitor, &GameMonitorThread::EXIT_SIGNAL, this, [this, monitor](const QVariant& code) {
        if (monitor == m_gameMonitorThread.get())
            handleGameExit(code.toLongLong());
    });
    monitor->start();
    // The window is hidden while the game runs; handleGameExit shows it again.
    m_gui->mainFrame()->hide();
    if (m_options.platform == Platform::Mac)
        showDockIcon(m_playSeams, false);
}

void LauncherCore::handleGameExit(std::int64_t code) {
    logLine(":LauncherCore: Game exited with code " + std::to_string(code));
    m_gameProcess.reset();
    m_patchControl->forgetVerification();
    if (m_options.platform == Platform::Mac)
        showDockIcon(m_playSeams, true);
    m_gui->mainFrame()->show();
    // The patch run and the game took the status line before the player
    // could read what the login's save or forget could not do: it is said
    // again here, after a crash as after a normal end.
    const QString back = QString::fromLatin1(code == 0 ? PLAY_AGAIN_TEXT : CRASHED_TEXT);
    // Example: a normal end with a failed save shows PLAY_AGAIN_TEXT, a space, then the failure
    // sentence.
    changeUpdateText(m_savedLoginNotice ? _savedLoginNoticeText(back, *m_savedLoginNotice) : back);
    if (code == 0)
        return;

    const CrashBox texts = crashBox(code, m_options.platform);
    QMessageBox box(m_gui->mainFrame());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QString::fromStdString(texts.title));
    box.setText(QString::fromStdString(texts.text));
    box.setInformativeText(QString::fromStdString(texts.informative));
    QPushButton* save =
        box.addButton(QString::fromStdString(texts.saveButton), QMessageBox::ActionRole);
    QPushButton* open =
        box.addButton(QString::fromStdString(texts.openButton), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    makePlainText(box);
    box.exec();
    // Close, or closing the box, does neither.
    if (box.clickedButton() == save)
        saveSupportBundle(code);
    else if (box.clickedButton() == open)
        openLogsFolder();
}

void LauncherCore::saveSupportBundle(const std::optional<std::int64_t>& exitCode) {
    // The seam, when set, gives the desktop folder; supportLogPlace picks where the log goes.
    const QString desktop = m_playSeams.desktopFolder
                                ? m_playSeams.desktopFolder()
                                : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const SupportLogPlace place =
        supportLogPlace(desktop.toStdString(), _logsFolder().toStdString());
    const SupportBundle::Environment environment = SupportBundle::systemEnvironment(testDomain());
    const auto path = SupportBundle::build(
        place.folder, exitCode,
        m_gui->mainFrame()->subframe()->gameserverVersionLabel()->text().toStdString(),
        m_patchControl->patchDistribution().toStdString(), environment);
    if (!path) {
        logLine(":LauncherCore: Could not save a support log: " + path.error().message);
        changeUpdateText(QString::fromLatin1(SUPPORT_LOG_FAILED_TEXT));
        return;
    }
    logLine(":LauncherCore: Saved support log " + path.value());
    SupportBundle::RevealStart start;
    // On Linux a custom start is given, so an opener that fails later is logged and the status is
    // corrected.
    if (environment.platform == Platform::Linux) {
        // xdg-open tells only by how it ends that no file manager showed it.
        start = [this, file = path.value(),
                 desktop = place.desktop](const std::vector<std::string>& command) {
            return platform::startOpener(command, this, [this, file, desktop](int status) {
                logLine(":LauncherCore: Could not show " + file + ": " +
                        platform::openerEnded(status));
                // The status then says the log was saved but not shown.
                changeUpdateText(QString::fromStdString(supportLogSavedText(desktop, false)));
            });
        };
    }
    const bool shown = SupportBundle::reveal(path.value(), environment, start);
    // Set from the immediate result; on Linux a later opener failure overwrites it.
    changeUpdateText(QString::fromStdString(supportLogSavedText(place.desktop, shown)));
}

void LauncherCore::openLogsFolder() {
    // The folder's path is relative to the current directory.
    _openOnDesktop(QUrl::fromLocalFile(_logsFolder()));
}

}  // namespace launcher
