#pragma once

#include <QList>
#include <QString>
#include <QWebEnginePage>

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
class CustomWebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit CustomWebEnginePage(QObject* parent = nullptr);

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
};

}  // namespace launcher::gui
