#include "tests/gui/WebTest.h"

#include "launcher/globals/globals.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace launcher::test {

void setWebGlobals(const WebGlobals& values) {
    Globals g;
    g.IS_DEV = values.dev;
    g.URL_LAUNCHER_API = values.launcherApi;
    g.URL_RELEASE_NOTES_API = values.releaseNotesApi;
    g.URL_STATUS = values.status;
    g.URL_BACKGROUND = values.background;
    if (values.testDomain)
        g.TEST_ENVIRONMENT.emplace(*values.testDomain, values.caBundle);
    setGlobalsForTesting(std::move(g));
}

BrowserStandIn::BrowserStandIn() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

BrowserStandIn::~BrowserStandIn() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void BrowserStandIn::open(const QUrl& url) {
    opened.push_back(url);
}

QVariant runScript(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    page->runJavaScript(script, [&](const QVariant& value) { result = value; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << script.toStdString();
    return result.value_or(QVariant());
}

std::optional<bool> waitForLoad(QWebEngineView* view) {
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    if (!waitForSignals(finished, 1, std::chrono::seconds(20)))
        return std::nullopt;
    return finished.first().first().toBool();
}

}  // namespace launcher::test
