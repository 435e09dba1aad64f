#pragma once

// The writer's half of the health handshake: every launcher that comes up
// records its version and the nonce it was started with, so that the
// launcher that installed it can tell that it really runs.

#include "launcher/update/UpdaterEnvironment.h"

#include <string>
#include <string_view>

namespace launcher::updater {

// The health file's content: one line of plain-ASCII JSON without a line
// end, {"version": ..., "nonce": ..., "time": ...}, the texts written by a
// real JSON escaper (anything outside ASCII as \u escapes).
std::string health_record(std::string_view version, std::string_view nonce, double time);

// Writes HEALTH_FILE in data_dir() through "<file>.part" and a one-step
// replace, with the nonce of MORVA_LAUNCHER_HEALTH_NONCE ("" when unset) and
// the wall clock. A file-system error is logged, never passed on.
void write_health(std::string_view version, const UpdaterEnvironment& env = updaterEnvironment());

}  // namespace launcher::updater
