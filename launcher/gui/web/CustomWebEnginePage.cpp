#include "launcher/gui/web/CustomWebEnginePage.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/DesktopOpen.h"

#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>

#include <string>
#include <string_view>
#include <utility>

namespace launcher::gui {

QWebEngineProfile* CustomWebEnginePage::_newPrivateProfile() {
    // No storage name and no parent: off the record, nothing on disk. The
    // page takes it over as soon as it exists.
    auto* profile = new QWebEngineProfile();
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return profile;
}

CustomWebEnginePage::CustomWebEnginePage(QObject* parent)
    : QWebEnginePage(_newPrivateProfile(), parent) {
    // A child of the page, the profile goes after the page's own clean-up.
    profile()->setParent(this);
    const QUrl base(QString::fromStdString(globals().URL_LAUNCHER_API));
    _base_scheme = base.scheme();
    _base_host = base.host();
    if (globals().TEST_ENVIRONMENT)
        connect(this, &QWebEnginePage::certificateError, this,
                &CustomWebEnginePage::_onCertificateError);
    // Connected before any view binds the page, so it runs first for every
    // report. Quick clicks refused in a row come as one report.
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_lastLoadRefused = !ok && m_refusedNavigation;
        m_refusedNavigation = false;
    });
}

bool CustomWebEnginePage::lastLoadRefused(const QWebEnginePage* page) {
    const auto* ours = qobject_cast<const CustomWebEnginePage*>(page);
    return ours && ours->lastLoadRefused();
}

void CustomWebEnginePage::setStatusLine(std::function<void(const QString&)> statusLine) {
    m_statusLine = std::move(statusLine);
}

bool CustomWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType navType,
                                                  bool isMainFrame) {
    if (navType == NavigationTypeLinkClicked &&
        (url.scheme() != _base_scheme || url.host() != _base_host)) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            openOnDesktop(url, this, m_statusLine);
        } else
            logLine(":CustomWebEnginePage: Blocked link: " +
                    escapeControls(url.toString().toStdString()));
        if (isMainFrame)
            m_refusedNavigation = true;
        return false;
    }
    const bool accepted = QWebEnginePage::acceptNavigationRequest(url, navType, isMainFrame);
    if (isMainFrame)
        m_refusedNavigation = !accepted;
    return accepted;
}

bool CustomWebEnginePage::_isTrustedTestServer(const QUrl& url,
                                               const QList<QSslCertificate>& chain) {
    const auto& environment = globals().TEST_ENVIRONMENT;
    const std::string host = url.host().toStdString();
    if (!environment || !environment->covers(host) || chain.isEmpty())
        return false;
    const QByteArray leaf = chain.first().toDer();
    const auto presented = environment->presents_trusted_leaf(
        host, url.port(443), std::string_view(leaf.constData(), leaf.size()));
    // An unusable CA bundle is an error, and an error never trusts.
    return presented.has_value() && presented.value();
}

void CustomWebEnginePage::_onCertificateError(QWebEngineCertificateError error) {
    const QUrl url = error.url();
    if (_isTrustedTestServer(url, error.certificateChain())) {
        error.acceptCertificate();
        return;
    }
    logLine(":CustomWebEnginePage: Certificate rejected for " +
            escapeControls(url.host().toStdString()));
    error.rejectCertificate();
}

}  // namespace launcher::gui
