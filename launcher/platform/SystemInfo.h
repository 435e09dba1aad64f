#pragma once

// What the system says about itself, for the support log and for showing a
// file: one file per platform.

#include "launcher/globals/Expected.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace launcher::platform {

// The operating system's name, release and version in one text.
std::string systemText();
// The processor architecture's name.
std::string machineName();
// The macOS version number; empty elsewhere or when the system does not say.
std::string macVersion();
// A signal's name as the system spells it ("SIGSEGV"); nothing when the
// number is no signal here (and always on Windows).
std::optional<std::string> signalName(long long number);
// The description of every display device, in the order the system lists
// them (one adapter with several outputs appears several times, and a
// description may be empty); nothing off Windows.
std::vector<std::string> displayAdapterNames();
// The Windows folder (where explorer.exe lies); empty off Windows.
std::string windowsFolder();
// Local time.
std::tm localTime(std::time_t time);

// A program found on the search path, whose relative entries are skipped
// (the working folder is the game folder, full of downloaded files): its
// full path, or the system's error for a missing file.
struct SearchError {
    int code = 0;
    std::string message;
};
Expected<std::string, SearchError> findProgram(const std::string& name);

}  // namespace launcher::platform
