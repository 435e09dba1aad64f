#pragma once

namespace morvart {

// Gives a process without a console the standard streams that the entry
// module writes to: a missing standard output goes to the null device, and
// a missing standard error is appended to logs/launcher-stderr.log under the
// working folder (the folder is made when missing), written through at once.
// A stream that exists is left alone.
void completeStandardStreams();

// Flushes standard output and standard error; false when either failed.
bool flushStandardStreams();

}  // namespace morvart
