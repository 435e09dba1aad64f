#pragma once

#include <string>

namespace launcher::test {

// Locks every collection of the session's Secret Service, as a screen lock
// or a keyring manager would. Nothing on success, else the error's text.
std::string lockSecretService();

// Unlocks gnome-keyring's login keyring with its password, as a desktop
// login does: the Secret Service's own Unlock can only prompt, and no
// prompt shows without a display. Nothing on success, else the error's text.
std::string unlockLoginKeyring(const std::string& password);

// Removes every item of every collection, so that a test that follows
// another in the same process starts from an empty keyring. Nothing on
// success, else the error's text.
std::string emptySecretService();

}  // namespace launcher::test
