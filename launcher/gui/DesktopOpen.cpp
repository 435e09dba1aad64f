#include "launcher/gui/DesktopOpen.h"

#include <QDesktopServices>

namespace launcher::gui {

namespace {

QString notOpenedText(const QUrl& url) {
    if (url.isLocalFile())
        return QStringLiteral("No file manager could open ") + url.toLocalFile();
    return QStringLiteral("No web browser could open ") + url.toString();
}

}  // namespace

bool openOnDesktop(const QUrl& url, const std::function<void(const QString&)>& say) {
    if (QDesktopServices::openUrl(url))
        return true;
    if (say)
        say(notOpenedText(url));
    return false;
}

}  // namespace launcher::gui
