#pragma once

namespace launcher::MacInstall {

// Offers to move a launcher that runs from a disk image into Applications;
// true when it moved and started the moved copy, and the caller must end.
// Stand-in until the macOS install exists: never offers, always false.
bool offerMoveToApplications();

}  // namespace launcher::MacInstall
