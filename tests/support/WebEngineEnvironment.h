#pragma once

namespace launcher::test {

// What the launcher's main sets before any thread (WEB_ENGINE_S3TC_ENV):
// the web engine sets this variable when it starts on Linux, and adding a
// name then would reallocate the environment while a worker (curl reading
// its proxy variables) may be inside getenv. Set here first, the engine's
// change replaces the entry in place. Call first thing in the main of a
// test program that may start the engine; it ends the program if another
// thread already runs.
void presetWebEngineEnvironment();

}  // namespace launcher::test
