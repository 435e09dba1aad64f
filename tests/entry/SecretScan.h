#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher::test {

// Looks for secrets where they must never be: in files, in texts such as a
// process's captured output, in the command lines of every process on the
// machine and in a process's environment. Each find is one line naming the
// place and which secret (by its label, never its value).
class SecretScan {
public:
    struct Secret {
        std::string label;  // such as "password"
        std::string value;
    };

    explicit SecretScan(std::vector<Secret> secrets);

    // Every regular file below `folder`, whole; symbolic links are not
    // followed (what they name is scanned where it lives, if at all).
    void scanFolder(const std::filesystem::path& folder);
    void scanFile(const std::filesystem::path& file);
    void scanText(const std::string& where, const std::string& text);
    // The command line of every process now running.
    void scanCommandLines();
    // The environment of one process (this user's, or any as root).
    void scanEnvironment(pid_t pid);

    // What was found so far.
    std::vector<std::string> finds() const;
    // The number of places looked at (files, texts, command lines and
    // environments), so a test can tell that a scan saw something.
    std::size_t placesSeen() const;

private:
    void look(const std::string& where, const std::string& text);

    const std::vector<Secret> m_secrets;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_finds;
    std::size_t m_places = 0;
};

// The process whose first argument is `program` and, when `workingFolder` is
// given, that works in it (tests running side by side start the same game);
// 0 when none runs.
pid_t processRunning(const std::string& program, const std::filesystem::path& workingFolder = {});

// Samples the command lines of every process on a thread of its own, every
// few milliseconds, for as long as it lives (processes that come and go
// between two samples can be missed; the game and the file manager live long
// enough to be seen).
class CommandLineSampler {
public:
    explicit CommandLineSampler(SecretScan& scan);
    ~CommandLineSampler();
    CommandLineSampler(const CommandLineSampler&) = delete;
    CommandLineSampler& operator=(const CommandLineSampler&) = delete;

    std::size_t samples() const { return m_samples; }

private:
    SecretScan& m_scan;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_samples{0};
    std::thread m_thread;
};

}  // namespace launcher::test
