#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace launcher::gui {

// Hands `url` to the desktop: a web address to the browser, a local folder
// to the file manager. False when nothing on the system took it (a desktop
// without a browser, a Linux without xdg-open); `say` then hears a text that
// names the address or folder, so that the player can open it by hand. A
// null `say` hears nothing.
bool openOnDesktop(const QUrl& url, const std::function<void(const QString&)>& say);

}  // namespace launcher::gui
