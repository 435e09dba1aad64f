/*
 * Searches for known secret values in files, folder trees, texts and the /proc files of running
 * processes, collecting one line per find. Every route ends in look(), which counts the place and
 * records the label of each secret found there. look() and the unreadable-file reports lock the
 * same mutex, so several threads, such as the sampler's, can scan into one object. The sampler's
 * thread repeats scanCommandLines() until its destructor sets the stop flag and joins.
 * processRunning() uses the same /proc listing and reads to find a process by its first argument
 * and working folder.
 */
#include "tests/entry/SecretScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace fs = std::filesystem;

namespace launcher::test {

namespace {

// Plain reads: a process's files under /proc fail with ESRCH when it ends
// during the read, which a stream would throw for.
bool readWhole(const fs::path& file, std::string& bytes) {
    // O_NOFOLLOW makes open fail when the file itself is a symbolic link, so such a file is
    // reported as unreadable instead of being followed.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, std::size_t(got));
    ::close(fd);
    // The loop ends on 0 at end of file or on -1 after a failed read, and only the first counts as
    // a whole read. A process that ended during the read therefore gives false.
    return got == 0;
}

std::vector<pid_t> processIds() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Only names made entirely of digits are process ids; /proc also holds other entries.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

}  // namespace

SecretScan::SecretScan(std::vector<Secret> secrets) : m_secrets(std::move(secrets)) {}

void SecretScan::look(const std::string& where, const std::string& text) {
    const std::lock_guard lock(m_mutex);
    // The place is counted before any match, so a place without secrets still counts as seen.
    ++m_places;
    for (const Secret& secret : m_secrets) {
        // A secret that occurs several times in one place gives one find.
        if (text.find(secret.value) != std::string::npos)
            m_finds.push_back(secret.label + " in " + where);
    }
}

void SecretScan::scanText(const std::string& where, const std::string& text) {
    look(where, text);
}

void SecretScan::scanFile(const fs::path& file) {
    std::string bytes;
    // An unreadable file is itself a find, so the test sees that a file went unscanned.
    if (!readWhole(file, bytes)) {
        const std::lock_guard lock(m_mutex);
        m_finds.push_back("unreadable " + file.string());
        return;
    }
    look(file.string(), bytes);
}

void SecretScan::scanFolder(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        // is_regular_file follows links, so is_symlink is checked as well: a link to a regular
        // file is skipped.
        if (entry->is_regular_file(ignored) && !entry->is_symlink(ignored))
            scanFile(entry->path());
    }
    // A folder that does not exist is not a find; any other listing error is, together with its
    // message.
    if (error && error != std::errc::no_such_file_or_directory) {
        const std::lock_guard lock(m_mutex);
        m_finds.push_back("unreadable folder " + folder.string() + ": " + error.message());
    }
}

void SecretScan::scanCommandLines() {
    for (const pid_t pid : processIds()) {
        std::string bytes;
        // A process may end between the listing and the read.
        if (readWhole("/proc/" + std::to_string(pid) + "/cmdline", bytes))
            look("the command line of process " + std::to_string(pid), bytes);
    }
}

void SecretScan::scanEnvironment(pid_t pid) {
    std::string bytes;
    const std::string file = "/proc/" + std::to_string(pid) + "/environ";
    if (!readWhole(file, bytes)) {
        const std::lock_guard lock(m_mutex);
        m_finds.push_back("unreadable " + file);
        return;
    }
    look("the environment of process " + std::to_string(pid), bytes);
}

pid_t processRunning(const std::string& program, const std::filesystem::path& workingFolder) {
    std::error_code error;
    const std::filesystem::path folder =
        workingFolder.empty() ? workingFolder : std::filesystem::canonical(workingFolder, error);
    for (const pid_t pid : processIds()) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string bytes;
        // cmdline holds the arguments separated by NUL bytes. The part before the first NUL is the
        // first argument, and it must equal `program` whole.
        if (!readWhole(proc + "/cmdline", bytes) || bytes.substr(0, bytes.find('\0')) != program)
            continue;
        // /proc/PID/cwd holds a resolved path, which is why the folder was made canonical. A link
        // that cannot be read gives an empty path, which does not match.
        if (!workingFolder.empty() && std::filesystem::read_symlink(proc + "/cwd", error) != folder)
            continue;
        return pid;
    }
    // No entry in /proc is named 0, so 0 means that no such process was found.
    return 0;
}

std::vector<std::string> SecretScan::finds() const {
    const std::lock_guard lock(m_mutex);
    return m_finds;
}

std::size_t SecretScan::placesSeen() const {
    const std::lock_guard lock(m_mutex);
    return m_places;
}

// m_thread is declared last, so the reference and both atomics exist before the thread starts
// using them.
CommandLineSampler::CommandLineSampler(SecretScan& scan)
    : m_scan(scan), m_thread([this] {
          // The flag is checked once per pass, so the destructor can wait up to one full scan plus
          // 20 ms.
          while (!m_stop) {
              m_scan.scanCommandLines();
              ++m_samples;
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

CommandLineSampler::~CommandLineSampler() {
    // The flag is set before the join, because the thread only leaves its loop when it sees the
    // flag.
    m_stop = true;
    m_thread.join();
}

}  // namespace launcher::test
