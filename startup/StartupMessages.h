#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::startup {

// Caption of every box of the start-up program.
inline constexpr std::u16string_view BOX_CAPTION = u"Velmora";

// The box for a system that is too old (or lacks icuuc.dll).
inline constexpr std::u16string_view WINDOWS_VERSION_TEXT =
    u"Velmora needs Windows 10 (version 1809 or newer) or Windows 11.\n\n"
    u"This version of Windows can't run the launcher. Windows Update can install a newer "
    u"version.";

// Reasons of the start-failure box.
inline constexpr std::u16string_view REASON_PATH_TOO_LONG = u"its own path is too long";
inline constexpr std::u16string_view REASON_PATH_UNUSUAL = u"its own path is unusual";
inline constexpr std::u16string_view REASON_LAUNCHER_FOLDER =
    u"its Launcher folder is missing or incomplete";
inline constexpr std::u16string_view REASON_ARGUMENTS = u"its arguments";
// The runtime's name in the reasons below.
inline constexpr std::u16string_view RUNTIME_NAME = u"Morvart";
std::u16string settingsReason();
std::u16string notStartedReason();

// The text of the start-failure box, cut to fit its buffer of
// START_ERROR_BUFFER characters (one of them the terminating zero).
inline constexpr std::size_t START_ERROR_BUFFER = 1024;
std::u16string startupErrorText(std::u16string_view reason, std::u16string_view webHost);

}  // namespace launcher::startup
