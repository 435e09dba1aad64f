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

}  // namespace launcher
