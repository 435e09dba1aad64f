#pragma once

#include <QList>
#include <QString>
#include <QWebEnginePage>

#include <functional>

class QSslCertificate;
class QWebEngineCertificateError;
class QWebEngineProfile;

namespace launcher::gui {

// The page of every embedded web view. Each page browses in a private,
// off-the-record profile of its own that dies with it, so no view shares or
// keeps cookies or cache. A clicked link stays in the view only when it
// leads to the news page's own scheme and host; other web addresses open in
// the system browser and links of any other scheme are dropped. The web
// engine keeps its own trust store, so in a test environment (and only
// there) it accepts a certificate of a test server that proves, to a client
// trusting only the test CA, that it holds the certificate the engine saw.
//
// Callers give the page a parent that outlives the view that shows it.
//
// The web engine reports a navigation that the page refused (a click that
// went to the browser or was dropped) as a failed load of the page, though
// the page stays as it was; lastLoadRefused() tells such a report from a
// real failure.
class CustomWebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit CustomWebEnginePage(QObject* parent = nullptr);

    // Whether the failed load that the page reported last, through
    // loadFinished, was a navigation that the page itself refused. Valid
    // from the first receiver of that report on.
    bool lastLoadRefused() const { return m_lastLoadRefused; }
    // The same for any page: false for one that is not ours.
    static bool lastLoadRefused(const QWebEnginePage* page);

    // Where the page says that nothing opened a link it handed on (the
    // window's status line); none: it says nothing.
    void setStatusLine(std::function<void(const QString&)> statusLine);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType navType,
                                 bool isMainFrame) override;

    // Whether a certificate error for `url` with this chain (leaf first)
    // comes from a server of the test environment; false without one.
    static bool _isTrustedTestServer(const QUrl& url, const QList<QSslCertificate>& chain);
    // Decides at once, on its own copy of the error: never deferred.
    static void _onCertificateError(QWebEngineCertificateError error);

private:
    static QWebEngineProfile* _newPrivateProfile();

    QString _base_scheme;
    QString _base_host;
    // The last navigation that the page answered for its main frame was
    // refused. (The engine reports nothing for a frame's navigation.)
    bool m_refusedNavigation = false;
    bool m_lastLoadRefused = false;
    std::function<void(const QString&)> m_statusLine;
};

}  // namespace launcher::gui
