// The retrying loader with a real web view, in real time, against a server
// that closes every connection it is given.

#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/gui/web/WebRetry.h"
#include "tests/gui/WebTest.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <chrono>
#include <string>
#include <vector>

namespace launcher::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The server counts a request each time a connection sends data, then aborts that socket, so each
// load the view makes fails at the network level. The loader's 10 s time-out is far above the wait
// for that, so every failure here comes from the closed connection and none from the watchdog.
TEST(WebRetryWithARealView, AServerThatClosesEveryConnectionGetsFourAttempts) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                ++requests;
                socket->abort();
                socket->deleteLater();
            });
        }
    });
    // The port is known only after listen, so the address is built here and given to the loader
    // and to the web globals.
    const QString url = QStringLiteral("http://127.0.0.1:%1/launcher/").arg(server.serverPort());
    WebGlobals globals;
    globals.launcherApi = url.toStdString();
    setWebGlobals(globals);
    LogRecorder log;
    QObject owner;
    QWebEngineView view;
    view.setPage(new gui::CustomWebEnginePage(&owner));
    view.show();
    auto* loader =
        new gui::WebRetry(&view, url, QStringLiteral("News"), 10s, {150ms, 300ms, 450ms});
    // True once the last loader line is the give-up message, which follows the final retry.
    const auto given = [&] {
        const Lines lines = log.linesStartingWith(":WebRetry:");
        return !lines.empty() && lines.back() == ":WebRetry: News failed to load.";
    };

    loader->load();

    ASSERT_TRUE(waitUntil(given, 30s)) << log.text();
    const std::string retry = ":WebRetry: News failed to load. Retrying in 0 s.";
    EXPECT_EQ(log.linesStartingWith(":WebRetry:"),
              (Lines{retry, retry, retry, ":WebRetry: News failed to load."}));
    // Four requests: the first load plus one retry per delay, three delays in all.
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(loader->retries(), 3);
    // Given up: nothing more reaches the server.
    EXPECT_FALSE(waitUntil([&] { return requests > 4; }, 1500ms));
}

}  // namespace
}  // namespace launcher::test
