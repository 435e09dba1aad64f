#pragma once

#include "tests/support/TempDir.h"

namespace launcher::test {

// What a core test with a window needs around it: the built-in resources,
// a test environment whose hosts are this machine (so requests end here,
// refused) with `home` as its folder, and `home` as the working folder, so
// that a patch run's lock file stays apart from other tests'.
void enterCoreTestEnvironment(const TempDir& home);

}  // namespace launcher::test
