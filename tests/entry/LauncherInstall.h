#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

// A copy of the real Linux launcher in a folder of its own ("install", its
// data folder: the health mark and test-environment.json live there) with a
// working folder beside it ("work": the per-run logs and the update lock).
class LauncherInstall {
public:
    LauncherInstall();

    std::filesystem::path install() const { return m_root / "install"; }
    std::filesystem::path work() const { return m_root / "work"; }
    std::filesystem::path program() const { return install() / "MORVALauncher"; }
    std::filesystem::path healthFile() const { return install() / "launcher_health.json"; }
    std::filesystem::path logFolder() const { return work() / "logs/launcher"; }

    // The per-run logs in the working folder, by name.
    std::vector<std::string> runLogNames() const;
    // The text of the newest dated per-run log; empty when there is none.
    std::string newestRunLog() const;
    // Points the launcher at a test domain (test-environment.json).
    void writeTestEnvironment(const std::string& domain) const;

private:
    TempDir m_root;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace launcher::test
