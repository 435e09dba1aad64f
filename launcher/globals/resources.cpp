#include "launcher/globals/resources.h"

#include <QResource>

#include <mutex>

namespace launcher::detail {
// The tree that rcc made from resources.qrc (generated source).
extern const unsigned char kResourceTree[];
}  // namespace launcher::detail

namespace launcher {

namespace {

// Constant-initialised, so the registration never depends on the order in
// which static objects are constructed.
std::mutex registrationMutex;
bool registered = false;

}  // namespace

bool registerResources() {
    const std::lock_guard lock(registrationMutex);
    if (!registered)
        registered = QResource::registerResource(detail::kResourceTree);
    return registered;
}

bool unregisterResources() {
    const std::lock_guard lock(registrationMutex);
    if (!registered)
        return false;
    QResource::unregisterResource(detail::kResourceTree);
    registered = false;
    return true;
}

}  // namespace launcher
