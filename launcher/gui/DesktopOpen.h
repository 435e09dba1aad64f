#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace launcher::gui {

// Hands `url` to the desktop: a web address to the browser, a local folder
// to the file manager. On Linux the launcher runs xdg-open itself, which
// answers only by how it ends: when it cannot start, or ends in its answer
// time with anything but success, `say` hears a text that names the address
// or folder, so that the player can open it by hand: at once, or later on
// `context`'s thread (never after `context` is gone). Elsewhere the system's
// own hand-over answers at once. A null `say` hears nothing.
void openOnDesktop(const QUrl& url, QObject* context,
                   const std::function<void(const QString&)>& say);

}  // namespace launcher::gui
