#pragma once

namespace launcher {

// Pure logic takes the platform as a value so that every platform's branch
// runs in tests on any machine; the real one is chosen here, once.
enum class Platform { Windows, Mac, Linux };

#if defined(_WIN32)
inline constexpr Platform CURRENT_PLATFORM = Platform::Windows;
#elif defined(__APPLE__)
inline constexpr Platform CURRENT_PLATFORM = Platform::Mac;
#else
inline constexpr Platform CURRENT_PLATFORM = Platform::Linux;
#endif

// The web engine sets this to "true" on Linux when it starts, after the
// launcher has threads. Set to the same value by main's early set-up, so that
// the engine's change replaces an entry in place: adding a name reallocates
// the environment, and a thread inside getenv (curl's proxy variables,
// libdbus's bus address) may be reading the old array.
inline constexpr const char* WEB_ENGINE_S3TC_ENV = "force_s3tc_enable";
inline constexpr const char* WEB_ENGINE_S3TC_VALUE = "true";
}  // namespace launcher
