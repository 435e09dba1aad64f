#pragma once

#include <string>

namespace launcher::test {

// Locks every collection of the session's Secret Service, as a screen lock
// or a keyring manager would. Nothing on success, else the error's text.
std::string lockSecretService();

}  // namespace launcher::test
