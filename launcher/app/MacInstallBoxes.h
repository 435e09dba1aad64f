#pragma once

// The question and warning boxes of the move to Applications.

#include "launcher/app/MacInstall.h"

namespace launcher::MacInstall {

// `env` with the two boxes: the question (the move button the default) and
// the warning after a failed move. Both are modal and have no parent; they
// need the Qt application object.
MacInstallEnv withMessageBoxes(MacInstallEnv env);

// The offer as the entry routine makes it: this process with the boxes.
bool offerMoveToApplications();

}  // namespace launcher::MacInstall
