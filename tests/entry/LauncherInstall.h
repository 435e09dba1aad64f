#pragma once

#include "tests/support/TempDir.h"

#include <cstddef>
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
    // A copy of another build of the launcher program, under its own name.
    explicit LauncherInstall(const std::filesystem::path& program);

    std::filesystem::path install() const { return m_root / "install"; }
    std::filesystem::path work() const { return m_root / "work"; }
    std::filesystem::path program() const { return install() / m_programName; }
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
    std::filesystem::path m_programName;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace launcher::test
