#include "launcher/gui/DesktopOpen.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/Platform.h"
#include "launcher/platform/DesktopOpener.h"
#include "launcher/platform/SystemInfo.h"
#include "launcher/text/Escape.h"

#include <QDesktopServices>

#include <string>

namespace launcher::gui {

namespace {

// The address or folder as the opener takes it: a folder by its path.
std::string openerArgument(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile().toStdString() : url.toEncoded().toStdString();
}

// A served page's link can be of any length: the status line gets a bounded
// part of it.
QString notOpenedText(const QUrl& url) {
    const bool folder = url.isLocalFile();
    const std::string target =
        folder ? url.toLocalFile().toStdString() : url.toString().toStdString();
    return QString::fromUtf8(folder ? "No file manager could open "
                                    : "No web browser could open ") +
           QString::fromStdString(text::shortened(target, text::MAX_QUOTED_BYTES));
}

void logNotOpened(const std::string& target, const std::string& why) {
    logLine(":DesktopOpen: Could not open " +
            escapeControls(text::shortened(target, text::MAX_QUOTED_BYTES)) + ": " + why);
}

}  // namespace

void openOnDesktop(const QUrl& url, QObject* context,
                   const std::function<void(const QString&)>& say) {
    const auto tell = [say, text = notOpenedText(url)] {
        if (say)
            say(text);
    };
    if constexpr (CURRENT_PLATFORM != Platform::Linux) {
        if (!QDesktopServices::openUrl(url))
            tell();
        return;
    }
    // Qt's hand-over on Linux reports success as soon as xdg-open has started.
    const std::string target = openerArgument(url);
    const auto notOpened = [tell, target](const std::string& why) {
        logNotOpened(target, why);
        tell();
    };
    const auto opener = platform::findProgram(platform::DESKTOP_OPENER);
    if (!opener)
        return notOpened(std::string(platform::DESKTOP_OPENER) + ": " + opener.error().message);
    const auto ended = [notOpened](int status) { notOpened(platform::openerEnded(status)); };
    if (const auto error = platform::startOpener({opener.value(), target}, context, ended))
        notOpened(std::string(platform::DESKTOP_OPENER) + ": " + error->message);
}

}  // namespace launcher::gui
