#pragma once

namespace launcher::platform {

// Ends the process at once with `status`: no destructor and no exit
// handler runs. For a stop that cannot wait any longer, where destructors
// would destroy objects that other threads still use.
[[noreturn]] void endProcessNow(int status);

// A test program's watch on endProcessNow, called first with the status.
// A test that meets such an end has not reached its own, so the watch of
// the test programs says so and fails it; a watch that returns lets the
// process end as it would have.
using ProcessEndWatch = void (*)(int status);
void setProcessEndWatchForTesting(ProcessEndWatch watch);

}  // namespace launcher::platform
