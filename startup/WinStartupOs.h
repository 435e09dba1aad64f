/*
 * Declares the Win32 implementation of StartupOs. It keeps no state of its own, so each method
 * works only through the system's calls.
 */
#pragma once

#include "startup/StartupOs.h"

namespace launcher::startup {

// The start-up sequence's operating system: Win32.
class WinStartupOs final : public StartupOs {
public:
    void restrictLibrarySearch() override;
    std::u16string ownPath() override;
    bool systemIcuLoads() override;
    std::optional<OsVersion> osVersion() override;
    void setWorkingFolder(const std::u16string& folder) override;
    bool exists(const std::u16string& path) override;
    void addLibraryFolder(const std::u16string& folder) override;
    void preload(const std::u16string& path) override;
    std::optional<std::vector<std::u16string>> commandLineArguments() override;
    void showErrorBox(const std::u16string& caption, const std::u16string& text) override;
};

}  // namespace launcher::startup
