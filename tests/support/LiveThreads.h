#pragma once

namespace launcher::test {

// The threads of this process, the caller's among them, that have not begun
// to exit.
int liveThreads();

}  // namespace launcher::test
