#include "launcher/gui/buttons/ButtonHost.h"

#include <QWidget>
#include <QtGlobal>

#include <typeinfo>

namespace launcher::gui {

namespace {

// Loud on purpose: a button whose host lacks its operation would otherwise
// do nothing when the player clicks it.
void reportMissing(const char* hostName, const char* operation) {
    qCritical("LauncherButton: %s offers no %s()", hostName, operation);
    Q_ASSERT_X(false, "ButtonHost", "a button's host lacks the operation that it calls");
}

// The host's Qt class name when it is a QObject, as every real host is.
const char* nameOf(const ButtonHost* host) {
    if (const auto* object = dynamic_cast<const QObject*>(host))
        return object->metaObject()->className();
    return typeid(*host).name();
}

}  // namespace

void ButtonHost::shutdown() {
    reportMissing(nameOf(this), "shutdown");
}

void ButtonHost::minimize() {
    reportMissing(nameOf(this), "minimize");
}

void ButtonHost::showSettings() {
    reportMissing(nameOf(this), "showSettings");
}

void ButtonHost::handleEnterKey() {
    reportMissing(nameOf(this), "handleEnterKey");
}

void ButtonHost::showStatus(const QString&) {
    reportMissing(nameOf(this), "showStatus");
}

std::function<void(const QString&)> ButtonHost::statusLineOf(QWidget* window) {
    return [window](const QString& text) {
        if (ButtonHost* host = of(window, "showStatus"))
            host->showStatus(text);
    };
}

ButtonHost* ButtonHost::of(QWidget* parent, const char* operation) {
    if (auto* host = dynamic_cast<ButtonHost*>(parent))
        return host;
    reportMissing(parent ? parent->metaObject()->className() : "a button without a parent",
                  operation);
    return nullptr;
}

}  // namespace launcher::gui
