#pragma once

#include <optional>
#include <string>
#include <vector>

namespace launcher::startup {

// The version that the system reports about itself.
struct OsVersion {
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long build = 0;
};

// What the start-up sequence asks of the operating system. Paths are UTF-16
// texts, as the system keeps them.
class StartupOs {
public:
    virtual ~StartupOs() = default;

    // Limits where libraries named without a folder are looked up to the
    // system folder and the folders added with addLibraryFolder.
    virtual void restrictLibrarySearch() = 0;
    // The program's own full path as read into a buffer of PATH_BUFFER_SIZE
    // characters: empty when nothing was read, and PATH_BUFFER_SIZE
    // characters long when it was cut off.
    virtual std::u16string ownPath() = 0;
    // Whether icuuc.dll loads from the system folder; it is freed at once.
    virtual bool systemIcuLoads() = 0;
    // What the system reports; nullopt when it cannot be asked or fails.
    virtual std::optional<OsVersion> osVersion() = 0;
    virtual void setWorkingFolder(const std::u16string& folder) = 0;
    virtual bool exists(const std::u16string& path) = 0;
    virtual void addLibraryFolder(const std::u16string& folder) = 0;
    // Loads a library by full path for the life of the process; a failure
    // is of no interest to the caller.
    virtual void preload(const std::u16string& path) = 0;
    // The process's command line split by the system's rules; nullopt when
    // it cannot be split.
    virtual std::optional<std::vector<std::u16string>> commandLineArguments() = 0;
    // An error message box without an owner window: `caption`, the error
    // icon and one OK button. Returns when it has been closed.
    virtual void showErrorBox(const std::u16string& caption, const std::u16string& text) = 0;
};

}  // namespace launcher::startup
