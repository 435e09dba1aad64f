#include "launcher/gui/DesktopOpen.h"

#include <QDesktopServices>

namespace launcher::gui {

bool openOnDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool openOnDesktop(const QUrl& url, const std::function<void(const QString&)>& say) {
    if (openOnDesktop(url))
        return true;
    if (say)
        say(notOpenedText(url));
    return false;
}

QString notOpenedText(const QUrl& url) {
    if (url.isLocalFile())
        return QStringLiteral("No file manager could open ") + url.toLocalFile();
    return QStringLiteral("No web browser could open ") + url.toString();
}

}  // namespace launcher::gui
