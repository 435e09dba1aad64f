#include "launcher/core/MacInstall.h"

namespace launcher::MacInstall {

bool offerMoveToApplications() {
    return false;
}

}  // namespace launcher::MacInstall
