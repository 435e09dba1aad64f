#pragma once

// Shared pieces of the web-view tests, which run with a real web engine on
// an X server of their own (WebTestMain.cpp): the service addresses the
// pages use, the system browser's stand-in, and waiting on a page.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>
#include <string>
#include <vector>

class QWebEnginePage;
class QWebEngineView;

namespace launcher::test {

// The service addresses and the test environment of this process, in place
// of what the command line and test-environment.json would give.
struct WebGlobals {
    std::string launcherApi = "https://api.velmora.example/launcher/";
    std::string releaseNotesApi = "https://api.velmora.example/releasenotes/";
    std::string status = "https://status.velmora.example/";
    std::string background = "https://api.velmora.example/launcher/bgimg/";
    // A test environment of this domain trusting only this CA; none in
    // production.
    std::optional<std::string> testDomain;
    std::optional<std::string> caBundle;
    bool dev = false;
};
void setWebGlobals(const WebGlobals& values);

// Stands in for the system browser: http and https addresses handed to
// QDesktopServices::openUrl arrive here instead, while it lives.
class BrowserStandIn final : public QObject {
    Q_OBJECT

public:
    BrowserStandIn();
    ~BrowserStandIn() override;

    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url);
};

// Runs `script` in the page and answers its result.
QVariant runScript(QWebEnginePage* page, const QString& script);
// Waits for the view's next loadFinished; its outcome, or nothing on
// time-out.
std::optional<bool> waitForLoad(QWebEngineView* view);

}  // namespace launcher::test
