#pragma once

// The keyring services that the local road's tests put passwords under:
// the live servers', the demo's and another test domain's, each named by
// the launcher's own rule.

#include "launcher/globals/TestEnvironment.h"
#include "launcher/logins/SavedLogins.h"

#include <string>

namespace launcher::test::demokeyring {

inline const std::string LIVE = SavedLogins::KEYRING_SERVICE;
inline const std::string DEMO = TestEnvironment("velmora.test").keyring_service(LIVE);
// Another test domain's, never the demo's.
inline const std::string OTHER_DOMAIN = TestEnvironment("other.test").keyring_service(LIVE);

}  // namespace launcher::test::demokeyring
