// The Play road through the launcher core with its real window (offscreen):
// the login against the loopback HTTPS service, the patch runs of a
// scripted patcher thread (and of the real one), a real game process in the
// working folder, the window hidden and back, the crash box's buttons and
// the support log's places.
#include "launcher/app/LauncherCore.h"
#include "launcher/app/PatcherWiring.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/globals/testenv.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/WindowLayout.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/play/CrashHelp.h"
#include "launcher/play/GameMonitorThread.h"
#include "launcher/play/GameProcess.h"
#include "tests/app/PasswordStayedCheck.h"
#include "tests/play/FakePatcherThread.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/Latch.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::LauncherCore;
using launcher::PATCH_FAILED;
using launcher::PATCH_NEEDS_LOGIN;
using launcher::PATCH_READY;
using launcher::PATCH_RUNNING;
using launcher::PatchRequest;
using launcher::Platform;
using launcher::test::FakePatcherThread;
using launcher::test::Latch;
using launcher::test::LogRecorder;
using launcher::test::LoopbackServer;
using launcher::test::ScopedEnv;
using launcher::test::ScopedWorkingDir;
using launcher::test::SettingsHome;
using launcher::test::TempDir;
using launcher::test::TestCa;
using launcher::test::waitUntil;
using End = FakePatcherThread::End;

namespace {

const QString PASSWORD = QStringLiteral("pw-SENTINEL-password");
const QString CODE = QStringLiteral("SENTINEL2fa");
const std::string TOKEN = "tok-SENTINEL-token";

// Runs `action` on the first modal window of type T once it is open (the
// box runs its own event loop); closes any modal window on a time-out.
template <class T>
void whenModal(std::function<void(T*)> action) {
    auto* poll = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(10s);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && !deadline->hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (modal) {
            action(modal);
        } else {
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " opened";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    poll->start(5);
}

// With VELMORA_SHOTS set to a folder (a run under Xvfb, to look at by
// eye), saves what the screen shows of the window as <name>.png there.
void shoot(QWidget* window, const char* name) {
    const QByteArray folder = qgetenv("VELMORA_SHOTS");
    if (folder.isEmpty())
        return;
    waitUntil([&] { return window->isVisible(); });
    QCoreApplication::processEvents();
    QScreen* screen = window->screen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->grabWindow(window->winId())
                    .save(QString::fromLocal8Bit(folder) + "/" + name + ".png", "PNG"));
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class PlayTest : public ::testing::Test {
protected:
    PlayTest() {
        launcher::registerResources();
        launcher::Globals values = launcher::globals();
        values.TEST_ENVIRONMENT =
            launcher::TestEnvironment("localhost", std::nullopt, std::nullopt, home.str());
        launcher::setGlobalsForTesting(values);
        launcher::setCredentialStoreForTesting(store);
    }

    void TearDown() override {
        core.reset();
        for (const std::string& secret :
             {PASSWORD.toStdString(), CODE.toStdString(), TOKEN, std::string("SENTINEL")})
            EXPECT_EQ(log.text().find(secret), std::string::npos)
                << "a secret reached the output:\n"
                << log.text();
    }

    // The core with its seams, its window shown.
    void start(Platform platform = launcher::CURRENT_PLATFORM) {
        launcher::CoreOptions options;
        options.platform = platform;
        core = std::make_unique<LauncherCore>(options);
        launcher::PlaySeams& seams = core->playSeams();
        seams.clock = [this] { return now; };
        seams.makePatcherThread = [this](const PatchRequest& request) -> QThread* {
            auto* thread = new FakePatcherThread(request);
            launcher::connectPatcherThread(thread, core->gui(), core->patchControl());
            runs.push_back(thread);
            statusAtRun.push_back(status());
            return thread;
        };
        seams.loginService.url = server.url("/login/");
        const std::string caPath = ca.certPath().string();
        seams.loginService.trust = [caPath](std::string_view) {
            return launcher::net::TlsTrust::only(caPath);
        };
        seams.desktopFolder = [this] { return desktop; };
        seams.dockIcon = [this](bool visible) { dock.push_back({visible, window()->isVisible()}); };
        window()->show();
    }

    launcher::gui::MainFrame* window() const { return core->gui()->mainFrame(); }
    launcher::gui::SubFrame* subframe() const { return window()->subframe(); }
    QString status() const { return subframe()->updatesLabel()->text(); }
    launcher::PatchControl& patch() const { return core->patchControl(); }

    // Ends the latest run this way and waits until the core has its report.
    void finishRun(End end) {
        ASSERT_FALSE(runs.empty());
        runs.back()->finishWith(end);
        ASSERT_TRUE(waitUntil([&] { return patch().patchState() != PATCH_RUNNING; }));
        // The status texts of the run have reached the window too.
        QCoreApplication::processEvents();
    }
    void patched(const QString& distribution = {}) {
        core->startPatcher(distribution);
        finishRun(End::Succeed);
    }
    // Verified, but too long ago for a login to start the game at once.
    void patchedLongAgo() {
        patched();
        now += launcher::PATCH_FRESH_SECONDS;
    }

    void replyWith(const std::string& body, int status = 200) {
        server.reply("/login/", status, body, {{"Content-Type", "application/json"}});
    }
    // A Play press to the end of its login.
    void play(const QString& user = QStringLiteral("alice"),
              const std::optional<QString>& code = std::nullopt) {
        core->handleLogin(user, PASSWORD, code);
        ASSERT_TRUE(waitUntil([&] { return !core->loginThread(); }));
    }

    // A game in the working folder that notes what it got and ends with the
    // code written to "exit-code".
    void writeGame(const std::string& name) {
        const fs::path path = game.write(
            name,
            "#!/bin/sh\n"
            "printf '%s|%s|%s' \"$0\" \"$MORVA_PLAYCOOKIE\" \"$MORVA_GAMESERVER\" > seen\n"
            "while [ ! -e exit-code ]; do sleep 0.02; done\n"
            "exit $(cat exit-code)\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    void endGame(int code) { game.write("exit-code", std::to_string(code)); }

    TempDir home;
    TempDir game;
    SettingsHome config{home / "config"};
    ScopedWorkingDir cwd{game.path()};
    LogRecorder log;
    std::shared_ptr<launcher::test::FakeCredentialStore> store =
        std::make_shared<launcher::test::FakeCredentialStore>();
    TestCa ca;
    LoopbackServer server{ca.issue({"127.0.0.1"})};

    double now = 1000;
    QString desktop;
    std::vector<FakePatcherThread*> runs;  // owned by the patch control
    // The status line as each run was made, before the run says anything.
    std::vector<QString> statusAtRun;
    struct DockChange {
        bool visible;
        bool windowVisible;  // at that moment
    };
    std::vector<DockChange> dock;
    std::unique_ptr<LauncherCore> core;
};

}  // namespace

TEST_F(PlayTest, TheGuardsOfAPlayPress) {
    start();
    replyWith(R"({"status": 1})");

    // Before the first patch run has ended: no login.
    core->handleLogin("alice", PASSWORD, std::nullopt);
    EXPECT_EQ(status(), "Please wait for the update to finish.");
    EXPECT_FALSE(core->loginThread());

    // A failed run: Play retries it with the last distribution and token.
    core->startPatcher("test", false, QString::fromStdString(TOKEN));
    finishRun(End::Fail);
    EXPECT_EQ(patch().patchState(), PATCH_FAILED);
    core->handleLogin("alice", PASSWORD, std::nullopt);
    EXPECT_EQ(status(), "Retrying update...");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->request().distribution, "test");
    EXPECT_EQ(runs[1]->request().token.toStdString(), TOKEN);
    EXPECT_FALSE(core->loginThread());
    finishRun(End::Fail);

    // The two-factor dialog's call logs in although the run failed; a
    // second press while it is in flight changes nothing and sends nothing.
    // The server holds its answer until then.
    const auto answer = std::make_shared<Latch>();
    const auto opened = Latch::openAtEnd(answer);
    server.on("POST", "/login/", [answer](const httplib::Request&, httplib::Response& response) {
        answer->waitOpen();
        response.set_content(R"({"status": 1})", "application/json");
    });
    core->handleLogin("alice", PASSWORD, CODE);
    EXPECT_EQ(status(), "Contacting Account Server...");
    ASSERT_TRUE(core->loginThread());
    ASSERT_TRUE(server.waitForRequests(1, launcher::test::FAULT_BOUND));
    LauncherCore::processEvents();
    core->handleLogin("bob", PASSWORD, std::nullopt);
    EXPECT_EQ(status(), "Contacting Account Server...");
    answer->open();
    ASSERT_TRUE(waitUntil([&] { return !core->loginThread(); }));
    EXPECT_EQ(status(), "Incorrect Username and/or Password.");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body,
              "username=alice&password=pw-SENTINEL-password&gtoken=" + CODE.toStdString());

    // A refused run has no guard: Play logs in.
    core->startPatcher();
    finishRun(End::NeedsLogin);
    EXPECT_EQ(patch().patchState(), PATCH_NEEDS_LOGIN);
    play();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(PlayTest, LoginPatchPlayAndBack) {
    start();
    writeGame("morva_TEST");
    patched();
    replyWith(R"({"status": 7, "token": ")" + TOKEN +
              R"(", "gameserver": "gs.localhost:7198", "download": true, "dist": "test"})");

    play();
    // Not fresh for "test": a run with the login's token, and the launch
    // waits for it.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->request().distribution, "test");
    EXPECT_EQ(runs[1]->request().token.toStdString(), TOKEN);
    ASSERT_TRUE(patch().pendingLaunch());
    EXPECT_FALSE(core->gameProcess());
    EXPECT_TRUE(window()->isVisible());

    finishRun(End::Succeed);
    ASSERT_TRUE(core->gameProcess());
    EXPECT_FALSE(patch().pendingLaunch());
    EXPECT_EQ(status(), "Have fun!");
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(core->isGameRunning());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(game.path() / "seen"); }));
    ASSERT_TRUE(waitUntil([&] { return game.read("seen").size() > 13; }));
    EXPECT_EQ(game.read("seen"), "./morva_TEST|" + TOKEN + "|gs.localhost:7198");

    // Play while it runs.
    core->handleLogin("alice", PASSWORD, std::nullopt);
    EXPECT_EQ(status(), "The game is already running.");

    endGame(0);
    ASSERT_TRUE(waitUntil([&] { return window()->isVisible(); }));
    EXPECT_EQ(status(), "Play again?");
    EXPECT_FALSE(core->gameProcess());
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Game exited"),
              std::vector<std::string>{":LauncherCore: Game exited with code 0"});
    // The patch stays ready but is no longer fresh: the next login patches.
    EXPECT_EQ(patch().patchState(), PATCH_READY);
    EXPECT_FALSE(patch().patchVerifiedAt());
    play();
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_FALSE(core->gameProcess());
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(PlayTest, AFreshPatchStartsTheGameAtOnce) {
    start();
    writeGame("morva");
    replyWith(R"({"status": 7, "download": false, "dist": "test"})");
    struct Case {
        double age;
        QString distribution;
        bool startsAtOnce;
    };
    for (const Case& c : {Case{59.9, "", true}, Case{60, "", false}, Case{1, "test", false}}) {
        patched(c.distribution);
        const std::size_t before = runs.size();
        now += c.age;
        play();
        EXPECT_EQ(core->gameProcess() != nullptr, c.startsAtOnce) << c.age;
        EXPECT_EQ(runs.size(), before + (c.startsAtOnce ? 0 : 1)) << c.age;
        if (core->gameProcess()) {
            endGame(0);
            ASSERT_TRUE(waitUntil([&] { return !core->gameProcess(); }));
            fs::remove(game.path() / "exit-code");
        } else {
            // "download" false: the live distribution, whatever "dist" says.
            EXPECT_EQ(runs.back()->request().distribution, "");
            finishRun(End::Fail);
        }
    }
}

TEST_F(PlayTest, TheRepliesThatStartNothing) {
    start();
    patched();
    struct Case {
        int http;
        std::string body;
        QString status;
        std::string logLine;  // the one line beginning ":LauncherCore: " it adds
    };
    const std::vector<Case> cases = {
        {401, R"({"status": 1})",
         "Could not reach the account server. Please check your internet connection.",
         ":LauncherCore: Login request failed: "},
        {200, "[]", "Could not reach the account server. Please check your internet connection.",
         ":LauncherCore: Login request failed: unexpected login response"},
        {200, R"({"status": 1, "message": "<b>No</b>"})", "<b>No</b>", ""},
        {200, R"({"status": "7"})", "Unknown Error. Please check your internet connection.",
         ":LauncherCore: Unknown login status '7'"},
        {200, R"({"status": 5})", "The game servers are closed for an update.", ""},
        {200, R"({"status": 7, "download": true, "dist": "Test"})",
         "Unknown Error. Invalid distribution.",
         ":LauncherCore: Refusing invalid distribution 'Test'"},
    };
    for (const Case& c : cases) {
        log.clear();
        replyWith(c.body, c.http);
        play();
        EXPECT_EQ(status(), c.status) << c.body;
        const auto lines = log.linesStartingWith(":LauncherCore: ");
        if (c.logLine.empty()) {
            EXPECT_TRUE(lines.empty()) << c.body;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.body;
            EXPECT_EQ(lines[0].substr(0, c.logLine.size()), c.logLine) << c.body;
        }
        EXPECT_EQ(runs.size(), 1u) << c.body;
        EXPECT_FALSE(patch().pendingLaunch()) << c.body;
    }
    // The server's markup stays text.
    EXPECT_EQ(subframe()->updatesLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PlayTest, TheTwoFactorRoundTrip) {
    start();
    patched();
    server.on("POST", "/login/", [](const httplib::Request& request, httplib::Response& response) {
        const bool withCode = request.body.find("gtoken=") != std::string::npos;
        response.set_content(withCode ? R"({"status": 1, "message": "Wrong code"})"
                                      : R"({"status": 3, "message": "Code from <i>yer</i> app"})",
                             "application/json");
    });

    QString label;
    whenModal<QInputDialog>([&](QInputDialog* dialog) {
        label = dialog->labelText();
        EXPECT_EQ(dialog->windowTitle(), "Two-Step Login");
        shoot(dialog, "core-play-two-factor");
        dialog->setTextValue("  " + CODE + " ");
        dialog->accept();
    });
    core->handleLogin("alice", PASSWORD, std::nullopt);
    // The dialog's call is a new login of its own; wait for the second.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2 && !core->loginThread(); }));
    EXPECT_EQ(label, "Code from <i>yer</i> app");
    EXPECT_EQ(server.requests()[1].body,
              "username=alice&password=pw-SENTINEL-password&gtoken=" + CODE.toStdString());
    EXPECT_EQ(status(), "Wrong code");

    // Cancelled, and a code of blanks: nothing more is sent.
    server.on("POST", "/login/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"status": 3})", "application/json");
    });
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        // Each round must open its own dialog.
        label.clear();
        whenModal<QInputDialog>([&](QInputDialog* dialog) {
            label = dialog->labelText();
            dialog->setTextValue(typed);
            typed.isNull() ? dialog->reject() : dialog->accept();
        });
        const std::size_t before = server.requestCount();
        play();
        EXPECT_EQ(label, "Please enter your two-factor code to login.");
        EXPECT_EQ(status(), "Please enter yer two-factor code.");
        LauncherCore::processEvents();
        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_FALSE(core->loginThread());
    }
}

TEST_F(PlayTest, TheUnusualLocationBox) {
    start();
    patched();
    replyWith(R"({"status": 11, "message": "Seen from <b>Tortuga</b>"})");
    QString text, informative, title, details;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        informative = box->informativeText();
        title = box->windowTitle();
        details = box->detailedText();
        box->accept();
    });
    play();
    EXPECT_EQ(status(), "Seen from <b>Tortuga</b>");
    EXPECT_EQ(text, "Check yer email to verify this location, then login again.");
    EXPECT_EQ(informative, "Seen from <b>Tortuga</b>");
    EXPECT_EQ(title, "Wardex");
    EXPECT_EQ(details, launcher::GUI_WARDEX_MESSAGE);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(PlayTest, SavingTheLoginOnSuccess) {
    start();
    writeGame("morva");
    const QString service = core->savedLogins().service();
    replyWith(R"({"status": 7})");
    launcher::gui::LauncherCheckBox* remember = subframe()->rememberMe();

    // Ticked: saved, first in the box, the password in the store.
    remember->setChecked(true);
    patchedLongAgo();
    play();
    EXPECT_EQ(core->savedLogins().accounts(), QStringList{"alice"});
    EXPECT_EQ(subframe()->accountBox()->accounts(), QStringList{"alice"});
    EXPECT_EQ(store->get(service.toStdString(), "alice"), PASSWORD.toStdString());
    finishRun(End::Fail);

    // Full: the line, and the login goes on to its patch run.
    for (const char* name : {"b", "c", "d", "e"})
        core->savedLogins().save(name, "x");
    patchedLongAgo();
    const std::size_t before = runs.size();
    play("frank");
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Login not saved"),
              std::vector<std::string>{":LauncherCore: Login not saved: 5 are saved already"});
    EXPECT_FALSE(core->savedLogins().find("frank"));
    EXPECT_EQ(runs.size(), before + 1);
    finishRun(End::Fail);

    // Unticked for a saved account: forgotten at the login.
    remember->setChecked(false);
    patchedLongAgo();
    play("ALICE");
    EXPECT_FALSE(core->savedLogins().find("alice"));
    EXPECT_FALSE(store->get(service.toStdString(), "alice"));
}

// A login that "Save Login?" could not save: the player is told why, the
// box is unticked, the game goes ahead, and the word comes again when the
// launcher is back after the game.
TEST_F(PlayTest, ALoginThatCouldNotBeSavedIsToldAndUnticked) {
    start();
    writeGame("morva");
    replyWith(R"({"status": 7})");
    launcher::gui::LauncherCheckBox* remember = subframe()->rememberMe();
    const auto playAndExpect = [&](const QString& text) {
        remember->setChecked(true);
        patchedLongAgo();
        const std::size_t before = runs.size();
        play();
        // The run's own texts follow it on the line.
        EXPECT_EQ(statusAtRun.back(), text);
        EXPECT_FALSE(remember->isChecked());
        EXPECT_TRUE(core->savedLogins().accounts().isEmpty());
        EXPECT_EQ(runs.size(), before + 1) << "the login goes on to its patch run";
        finishRun(End::Fail);
        core->handleGameExit(0);
        EXPECT_EQ(status(), "Play again? " + text);
    };
    const auto writesFail =
        [](const launcher::test::FakeCredentialStore::Call& call) -> std::optional<std::string> {
        if (call.op == launcher::test::FakeCredentialStore::Op::Write)
            return "no answer";
        return std::nullopt;
    };
    store->failure = writesFail;
    store->unreachable = true;
    playAndExpect("Login not saved: no keyring is running to keep the password.");
    store->unreachable = false;
    playAndExpect("Login not saved: the system's password store refused it.");

    // A later login that is saved says nothing of it.
    store->failure = nullptr;
    remember->setChecked(true);
    patchedLongAgo();
    play();
    EXPECT_EQ(core->savedLogins().accounts(), QStringList{"alice"});
    finishRun(End::Fail);
    core->handleGameExit(0);
    EXPECT_EQ(status(), "Play again?");

    // From now on no write of the settings file can succeed: a file stands
    // where its folder was. (Last: the store keeps that failure for the run.)
    core->forgetSavedLogin("alice");
    const fs::path folder = fs::path(core->settings().fileName().toStdString()).parent_path();
    core->settings().sync();
    fs::rename(folder, folder.string() + "-before");
    std::ofstream(folder) << "";
    playAndExpect("Login not saved: the launcher's settings could not be written.");
}

namespace {

// What a login's save or forget could not do stays on the status line only
// until its patch run and the game's start take the line: the launcher
// says it again when it is back after the game, where the player sees it,
// after a normal end as after a crash.
struct NoticeCase {
    const char* name;
    bool ticked;                                    // "Save Login?" at the login
    launcher::test::FakeCredentialStore::Op fails;  // what the store refuses
    // None for the forget's, which names `user` as far as the status area
    // lets it.
    const char* notice;
    int exitCode;
    const char* back;  // the line when the launcher is back, before the notice
    QString user = QStringLiteral("alice");
};

// 25 characters: the crash's text with it did not fit two lines.
const QString LONG_NAME = QStringLiteral("Rumbleclaw_the_Unyielding");
// 200 bytes in UTF-8, the most an outside value keeps; a surrogate pair
// in every fourth character.
const QString WIDE_NAME = QString::fromUtf8("R\u00e9\u20ac\U0001D504").repeated(20);

void PrintTo(const NoticeCase& c, std::ostream* out) {
    *out << c.name;
}

class NoticeAfterTheGame : public PlayTest, public ::testing::WithParamInterface<NoticeCase> {};

}  // namespace

TEST_P(NoticeAfterTheGame, IsToldAgainWhenTheLauncherIsBack) {
    const NoticeCase& c = GetParam();
    using Call = launcher::test::FakeCredentialStore::Call;
    start();
    writeGame("morva");
    replyWith(R"({"status": 7, "download": false})");
    const std::string service = core->savedLogins().service().toStdString();
    ASSERT_EQ(core->savedLogins().save(c.user, "saved-before"), "saved");
    subframe()->rememberMe()->setChecked(c.ticked);
    store->failure = [&c](const Call& call) -> std::optional<std::string> {
        if (call.op == c.fails)
            return "refused";
        return std::nullopt;
    };

    patchedLongAgo();
    play(c.user);
    if (c.notice)
        EXPECT_EQ(statusAtRun.back(), c.notice);
    else
        EXPECT_TRUE(statusAtRun.back().startsWith("Could not remove the saved password of " +
                                                  c.user.left(1)));
    finishRun(End::Succeed);
    ASSERT_TRUE(core->gameProcess());
    EXPECT_EQ(status(), "Have fun!");
    if (c.exitCode != 0) {
        whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Close)->click(); });
    }
    endGame(c.exitCode);
    ASSERT_TRUE(waitUntil([&] { return window()->isVisible(); }));

    launcher::gui::FittedLabel* line = subframe()->updatesLabel();
    EXPECT_TRUE(line->isVisible());
    if (c.notice) {
        const QString said = QString(c.back) + " " + c.notice;
        EXPECT_EQ(status(), said);
        // The whole text, in the lines that the status area holds.
        EXPECT_LE(line->fitted().lines.size(), launcher::gui::STATUS_MAX_LINES);
        EXPECT_EQ(line->fitted().lines.join(' '), said);
    } else {
        // Every word of the text, the name shortened as far as it must be.
        launcher::test::expectNameFitted(*line, c.back, c.user);
    }
    shoot(window(), c.name);
    // The login saved before keeps its name and its password.
    EXPECT_EQ(core->savedLogins().accounts(), QStringList{c.user});
    EXPECT_EQ(store->get(service, c.user.toStdString()), "saved-before");
}

INSTANTIATE_TEST_SUITE_P(
    BothEnds, NoticeAfterTheGame,
    ::testing::Values(
        NoticeCase{"ForgetRefusedThenPlayAgain", false,
                   launcher::test::FakeCredentialStore::Op::Remove,
                   "Could not remove the saved password of alice from the system's password "
                   "store; that login stays saved.",
                   0, "Play again?"},
        NoticeCase{"ForgetRefusedThenACrash", false,
                   launcher::test::FakeCredentialStore::Op::Remove,
                   "Could not remove the saved password of alice from the system's password "
                   "store; that login stays saved.",
                   1, "The game closed unexpectedly. Play again?"},
        NoticeCase{"SaveRefusedThenPlayAgain", true, launcher::test::FakeCredentialStore::Op::Write,
                   "Login not saved: the system's password store refused it.", 0, "Play again?"},
        NoticeCase{"SaveRefusedThenACrash", true, launcher::test::FakeCredentialStore::Op::Write,
                   "Login not saved: the system's password store refused it.", 1,
                   "The game closed unexpectedly. Play again?"},
        NoticeCase{"LongNameThenPlayAgain", false, launcher::test::FakeCredentialStore::Op::Remove,
                   nullptr, 0, "Play again?", LONG_NAME},
        NoticeCase{"LongNameThenACrash", false, launcher::test::FakeCredentialStore::Op::Remove,
                   nullptr, 1, "The game closed unexpectedly. Play again?", LONG_NAME},
        NoticeCase{"WideNameThenPlayAgain", false, launcher::test::FakeCredentialStore::Op::Remove,
                   nullptr, 0, "Play again?", WIDE_NAME},
        NoticeCase{"WideNameThenACrash", false, launcher::test::FakeCredentialStore::Op::Remove,
                   nullptr, 1, "The game closed unexpectedly. Play again?", WIDE_NAME}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return info.param.name; });

// "Save Login?" unticked because a save failed is no wish to forget: a
// login saved before keeps its name and its password through the logins
// after it, until the player unticks the box.
TEST_F(PlayTest, AFailedSaveForgetsNoLoginSavedBefore) {
    start();
    writeGame("morva");
    replyWith(R"({"status": 7})");
    const std::string service = core->savedLogins().service().toStdString();
    launcher::gui::LauncherCheckBox* remember = subframe()->rememberMe();
    // The player's clicks on the box reach the core, as initialize wires them.
    QObject::connect(remember, &QCheckBox::stateChanged, core.get(),
                     &LauncherCore::handleRememberMeToggle);
    const auto login = [&] {
        patchedLongAgo();
        play();
        finishRun(End::Fail);
    };
    const auto expectSaved = [&] {
        EXPECT_EQ(core->savedLogins().accounts(), QStringList{"alice"});
        EXPECT_EQ(subframe()->accountBox()->accounts(), QStringList{"alice"});
        EXPECT_EQ(store->get(service, "alice"), PASSWORD.toStdString());
    };
    remember->setChecked(true);
    login();
    expectSaved();

    const fs::path settingsFolder =
        fs::path(core->settings().fileName().toStdString()).parent_path();
    std::optional<launcher::test::ReadOnlyFolder> readOnly;
    struct Case {
        const char* failure;
        std::function<void()> fail;
        std::function<void()> mend;
        QString said;
    };
    const Case cases[] = {
        {"the keyring refuses",
         [&] {
             store->failure = [](const launcher::test::FakeCredentialStore::Call& call)
                 -> std::optional<std::string> {
                 if (call.op == launcher::test::FakeCredentialStore::Op::Write)
                     return "refused";
                 return std::nullopt;
             };
         },
         [&] { store->failure = nullptr; },
         "Login not saved: the system's password store refused it."},
        {"the settings cannot be written",
         [&] {
             readOnly.emplace(settingsFolder);
             ASSERT_EQ(readOnly->error(), "");
         },
         [&] { readOnly.reset(); },
         "Login not saved: the launcher's settings could not be written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        remember->setChecked(true);
        c.fail();
        login();
        EXPECT_EQ(statusAtRun.back(), c.said);
        EXPECT_FALSE(remember->isChecked());
        c.mend();
        login();
        login();
        expectSaved();
    }

    // The player's own untick still forgets (the box shows unticked: a
    // tick, then the untick).
    remember->setChecked(true);
    remember->setChecked(false);
    login();
    EXPECT_EQ(core->savedLogins().accounts(), QStringList{});
    EXPECT_EQ(store->get(service, "alice"), std::nullopt);
}

// A settings file that Qt could not parse hides no failed write: with the
// file's folder read-only (for root too), the save is told as not written.
TEST_F(PlayTest, ASaveOverAnUnparsableSettingsFileThatCannotBeWrittenIsTold) {
    const fs::path file = home / launcher::testenv::SETTINGS_FILE_NAME;
    launcher::test::writeFile(file, "[broken\n");
    start();
    ASSERT_EQ(core->settings().fileName().toStdString(), file.string());
    ASSERT_EQ(core->settings().status(), QSettings::FormatError);
    writeGame("morva");
    replyWith(R"({"status": 7})");
    subframe()->rememberMe()->setChecked(true);
    patchedLongAgo();
    const launcher::test::ReadOnlyFolder readOnly(home.path());
    ASSERT_EQ(readOnly.error(), "");
    play();
    EXPECT_EQ(statusAtRun.back(), "Login not saved: the launcher's settings could not be written.");
    EXPECT_FALSE(subframe()->rememberMe()->isChecked());
    EXPECT_EQ(core->savedLogins().accounts(), QStringList{});
    EXPECT_EQ(store->get(core->savedLogins().service().toStdString(), "alice"), std::nullopt);
    finishRun(End::Fail);
}

TEST_F(PlayTest, TheCrashBoxButtons) {
    start();
    desktop = QString::fromStdString((home.path() / "Desktop").string());
    subframe()->changeServerVersion("Server 1.2.3");

    struct Case {
        int code;
        const char* button;  // nullptr: the Close button
    };
    for (const Case& c :
         {Case{1, "Save Support Log"}, Case{3, "Open Logs Folder"}, Case{-11, nullptr}}) {
        launcher::test::StandInOpener opener;
        QString text, informative;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            EXPECT_EQ(box->windowTitle(), "The game closed unexpectedly");
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_TRUE(box->parentWidget()->isVisible());
            if (c.code == 1)
                shoot(box, "core-play-crash-box");
            if (c.button)
                buttonNamed(box, c.button)->click();
            else
                box->button(QMessageBox::Close)->click();
        });
        window()->hide();
        core->handleGameExit(c.code);
        EXPECT_TRUE(window()->isVisible());
        const bool saved = c.button && std::string(c.button) == "Save Support Log";
        EXPECT_EQ(status(), saved ? QString("Support log saved to your desktop. Email it to ") +
                                        launcher::SUPPORT_EMAIL + "."
                                  : QString("The game closed unexpectedly. Play again?"))
            << c.code;
        EXPECT_TRUE(
            informative.startsWith("If this keeps happening, save a support log and email it to "));
        if (c.code == 1) {
            EXPECT_EQ(text, "The game closed unexpectedly (error 1 (the game reported an error)).");
            const auto lines = log.linesStartingWith(":LauncherCore: Saved support log ");
            ASSERT_EQ(lines.size(), 1u);
            const std::string file = lines[0].substr(33);
            EXPECT_EQ(fs::path(file).parent_path(), home.path() / "Desktop");
            const std::string content = launcher::test::readFile(file);
            EXPECT_NE(content.find("Game exit:       error 1 (the game reported an error)\n"),
                      std::string::npos);
            EXPECT_NE(content.find("Server:          Server 1.2.3\n"), std::string::npos);
        }
        // The support log's folder, the logs folder, or nothing.
        const std::vector<std::vector<std::string>> opened = {
            {(home.path() / "Desktop").string()},
            {QDir::current().absoluteFilePath("logs").toStdString()},
            {}};
        EXPECT_EQ(opener.opened(), opened[c.code == 1 ? 0 : c.code == 3 ? 1 : 2]) << c.code;
        if (c.code == -11) {
            EXPECT_EQ(text, "The game closed unexpectedly (signal SIGSEGV).");
        }
    }
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Saved").size(), 1u);
}

TEST_F(PlayTest, AWindowsCrashStatusInTheBox) {
    start(Platform::Windows);
    QString text;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        box->reject();
    });
    core->handleGameExit(0xC0000005LL);
    EXPECT_TRUE(text.startsWith("The game closed unexpectedly (Windows error 0xC0000005 ("));
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Game exited"),
              std::vector<std::string>{":LauncherCore: Game exited with code 3221225477"});
}

TEST_F(PlayTest, TheSupportLogsPlaces) {
    start();
    const ScopedEnv path("PATH", "/nonexistent");
    struct Case {
        std::string desktop;  // relative to home; empty: none
        QString status;
        std::string folder;  // where it went; empty: nowhere
    };
    game.write("blocker", "a file where a folder should be");
    // No file manager on this search path: the status line says so too.
    const std::vector<Case> cases = {
        {"",
         QString("Support log saved in the logs folder. Email it to ") + launcher::SUPPORT_EMAIL +
             ". No file manager could show it.",
         "logs"},
        {"Desktop",
         QString("Support log saved to your desktop. Email it to ") + launcher::SUPPORT_EMAIL +
             ". No file manager could show it.",
         "Desktop"},
        {"blocker/Desktop", "Could not save the support log.", ""},
    };
    for (const Case& c : cases) {
        log.clear();
        desktop = c.desktop.empty() ? QString()
                                    : QString::fromStdString((game.path() / c.desktop).string());
        core->saveSupportBundle();
        EXPECT_EQ(status(), c.status) << c.desktop;
        if (c.folder.empty()) {
            EXPECT_EQ(log.linesStartingWith(":LauncherCore: Could not save a support log: ").size(),
                      1u);
        } else {
            const auto lines = log.linesStartingWith(":LauncherCore: Saved support log ");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(fs::path(lines[0].substr(33)).parent_path(), game.path() / c.folder);
            // Asked for from the settings: no exit code in it.
            EXPECT_NE(launcher::test::readFile(lines[0].substr(33)).find("Game exit:       -\n"),
                      std::string::npos);
        }
    }
}

// With nothing on the system to open a folder or a page (no opener on the
// search path, or one that ends saying nothing took it or what took it
// failed), the player is told which one did not open: at once, or when the
// opener ends. An opener that opened leaves the status line as it was.
TEST_F(PlayTest, AFolderOrPageThatNothingOpensIsNamedInTheStatusLine) {
    start();
    desktop = QString::fromStdString((home.path() / "Desktop").string());
    const ScopedEnv path("PATH", "/nonexistent");
    const QString logs = QDir::current().absoluteFilePath("logs");
    const QString saved =
        QString("Support log saved to your desktop. Email it to ") + launcher::SUPPORT_EMAIL + ".";
    for (const launcher::test::OpenerEnd& end : launcher::test::OPENER_ENDS) {
        SCOPED_TRACE(end.what);
        std::optional<launcher::test::StandInOpener> opener;
        if (end.status >= 0)
            opener.emplace(end.status);
        const auto settle = [&] {
            if (opener)
                (void)opener->opened();
        };
        log.clear();
        core->changeUpdateText("before");
        core->openLogsFolder();
        settle();
        EXPECT_EQ(status(), end.opened ? "before" : "No file manager could open " + logs);

        core->changeUpdateText("before");
        core->openSupportPage();
        settle();
        EXPECT_EQ(status(), end.opened
                                ? QString("before")
                                : QString("No web browser could open ") +
                                      QString::fromStdString(launcher::globals().URL_SUPPORT));

        core->saveSupportBundle(1);
        settle();
        EXPECT_EQ(status(), end.opened ? saved : saved + " No file manager could show it.");
        if (opener) {
            EXPECT_EQ(opener->handedSoFar(),
                      (std::vector<std::string>{logs.toStdString(), launcher::globals().URL_SUPPORT,
                                                (home.path() / "Desktop").string()}));
        }
        // The log says how the opener ended.
        if (opener && !end.opened) {
            const std::string why = ": xdg-open ended with status " + std::to_string(end.status);
            EXPECT_EQ(
                log.linesStartingWith(":DesktopOpen: Could not open "),
                (std::vector<std::string>{
                    ":DesktopOpen: Could not open " + logs.toStdString() + why,
                    ":DesktopOpen: Could not open " + launcher::globals().URL_SUPPORT + why}));
            const auto savedLine = log.linesStartingWith(":LauncherCore: Saved support log ");
            ASSERT_EQ(savedLine.size(), 1u);
            EXPECT_EQ(log.linesStartingWith(":LauncherCore: Could not show "),
                      std::vector<std::string>{":LauncherCore: Could not show " +
                                               savedLine[0].substr(33) + why});
        }
    }
}

TEST_F(PlayTest, AGameThatCannotStart) {
    start();
    struct Case {
        const char* distribution;
        bool present;  // a file without the execute right
    };
    for (const Case& c : {Case{"", false}, Case{"dev", true}}) {
        log.clear();
        if (c.present)
            game.write("morva_QA", "#!/bin/sh\n");
        core->handleOpenGame({}, c.distribution);
        const auto lines = log.linesStartingWith(":LauncherCore: Failed to start the game: ");
        EXPECT_EQ(lines.size(), 1u) << c.distribution;
        EXPECT_EQ(status(), "Could not start the game. Try reinstalling.");
        EXPECT_FALSE(core->gameProcess());
        EXPECT_FALSE(core->gameMonitorThread());
        EXPECT_TRUE(window()->isVisible());
    }
}

TEST_F(PlayTest, OnMacTheDockIconGoesAndComesBackBeforeTheWindow) {
    start(Platform::Mac);
    // The macOS plan: the game folder joined with the default name.
    writeGame(launcher::MAC_DEFAULT_GAME_EXEC);
    core->handleOpenGame({}, "");
    ASSERT_TRUE(core->gameProcess());
    EXPECT_FALSE(window()->isVisible());
    endGame(0);
    ASSERT_TRUE(waitUntil([&] { return window()->isVisible(); }));
    ASSERT_EQ(dock.size(), 2u);
    EXPECT_FALSE(dock[0].visible);
    EXPECT_FALSE(dock[0].windowVisible);
    EXPECT_TRUE(dock[1].visible);
    EXPECT_FALSE(dock[1].windowVisible);
}

TEST_F(PlayTest, QuittingLeavesTheGameRunning) {
    start();
    writeGame("morva");
    core->handleOpenGame({}, "");
    ASSERT_TRUE(core->gameProcess());
    const std::int64_t pid = core->gameProcess()->pid();
    ASSERT_TRUE(waitUntil([&] { return core->gameMonitorThread()->isRunning(); }));
    core->stopBackgroundThreads();
    EXPECT_FALSE(core->gameMonitorThread()->isRunning());
    LauncherCore::processEvents();
    EXPECT_TRUE(log.linesStartingWith(":LauncherCore: Game exited").empty());
    EXPECT_TRUE(core->isGameRunning());
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
    endGame(0);
    ASSERT_TRUE(waitUntil([&] { return !core->isGameRunning(); }));
}

TEST_F(PlayTest, TheRepairAsksAndRefuses) {
    start();
    writeGame("morva");
    core->startPatcher("test", false, QString::fromStdString(TOKEN));
    // Asked while the normal run goes: No changes nothing, Yes restarts it
    // as a repair of the same distribution and token.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString text;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            EXPECT_EQ(box->windowTitle(), "Repair Game Files");
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            box->button(answer)->click();
        });
        patch().setPendingLaunch(launcher::PendingLaunch{{}, "test"});
        core->repairGameFiles();
        EXPECT_EQ(text,
                  "Check every game file and download any that are damaged or missing?\n\nThis "
                  "reads all of the game's files, so it can take a few minutes.");
        EXPECT_EQ(patch().pendingLaunch().has_value(), answer == QMessageBox::No);
        EXPECT_EQ(patch().patchRepair(), answer == QMessageBox::Yes);
    }
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 2; }));
    EXPECT_TRUE(runs[1]->request().repair);
    EXPECT_EQ(runs[1]->request().distribution, "test");
    EXPECT_EQ(runs[1]->request().token.toStdString(), TOKEN);

    // While the repair runs: nothing, no box.
    core->repairGameFiles();
    EXPECT_EQ(runs.size(), 2u);
    finishRun(End::Succeed);
    EXPECT_FALSE(patch().patchRepair());

    // While a login is in flight, and while the game runs.
    server.hang("/login/");
    core->playSeams().loginService.silenceTimeout = 1s;
    core->handleLogin("alice", PASSWORD, std::nullopt);
    core->repairGameFiles();
    EXPECT_EQ(status(), "Please wait a moment, then try the repair again.");
    core->handleOpenGame({}, "");
    ASSERT_TRUE(core->gameProcess());
    core->repairGameFiles();
    EXPECT_EQ(status(), "Close the game first, then repair its files.");
    EXPECT_EQ(runs.size(), 2u);
    endGame(0);
    ASSERT_TRUE(waitUntil([&] { return !core->gameProcess() && !core->loginThread(); }));
}

// The real patcher thread: the test environment's download host on this
// machine refuses, so the run fails, and Play retries it.
TEST_F(PlayTest, TheRealPatcherFailsAndPlayRetriesIt) {
    start();
    core->playSeams().makePatcherThread = nullptr;
    core->startPatcher();
    ASSERT_NE(core->patchThread(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return patch().patchState() != PATCH_RUNNING; }, 60s));
    EXPECT_EQ(patch().patchState(), PATCH_FAILED);
    core->handleLogin("alice", PASSWORD, std::nullopt);
    EXPECT_EQ(status(), "Retrying update...");
    EXPECT_EQ(patch().patchState(), PATCH_RUNNING);
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return patch().patchState() != PATCH_RUNNING; }, 60s));
    EXPECT_EQ(patch().patchState(), PATCH_FAILED);
}
