#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace launcher::gui {

// Hands `url` to the desktop: a web address to the browser, a local folder
// to the file manager. False when nothing on the system took it (a desktop
// without a browser, a Linux without xdg-open).
bool openOnDesktop(const QUrl& url);

// The same, and when nothing took it, `say` hears the text that names it
// (`notOpenedText`); a null `say` hears nothing.
bool openOnDesktop(const QUrl& url, const std::function<void(const QString&)>& say);

// The status line's text when nothing opened `url`: it names the address or
// folder, so that the player can open it by hand.
QString notOpenedText(const QUrl& url);

}  // namespace launcher::gui
