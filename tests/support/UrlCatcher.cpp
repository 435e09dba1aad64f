/*
 * Registers itself as Qt's desktop-service handler for http and https in the constructor and
 * removes both in the destructor; each URL routed to open is kept as text in opened.
 */
#include "tests/support/UrlCatcher.h"

#include <QDesktopServices>

namespace launcher::test {

UrlCatcher::UrlCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

UrlCatcher::~UrlCatcher() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void UrlCatcher::open(const QUrl& url) {
    opened.push_back(url.toString());
}

}  // namespace launcher::test
