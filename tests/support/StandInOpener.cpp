/*
 * Writes a shell script named xdg-open into a temporary bin folder and puts that folder first on
 * PATH. The script appends its argument to a record file, notes where its standard streams lead,
 * waits while a "held" file exists and its parent lives, then ends with the status read from a
 * file. The C++ side reads those files back. It also scans /proc for xdg-open processes whose
 * parent is this process, to tell which ones still run and which ones wait to be collected.
 */
#include "tests/support/StandInOpener.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace launcher::test {

namespace fs = std::filesystem;

namespace {

std::string searchPathWith(const fs::path& folder) {
    const char* old = std::getenv("PATH");
    return folder.string() + ":" + (old ? old : "/usr/bin:/bin");
}

}  // namespace

// m_dir is declared before m_path, so the folder already exists when the search path is built from
// it.
StandInOpener::StandInOpener(int status) : m_path("PATH", searchPathWith(m_dir / "bin").c_str()) {
    const std::string folder = m_dir.str();
    // The script reads this file only as it ends, after any hold.
    m_dir.write("status", std::to_string(status));
    // Where its standard streams lead is noted before anything else runs; a
    // hold ends with the process that started it, so that a test that dies
    // leaves none behind; a negative status ends it by that signal.
    const fs::path script =
        m_dir.write("bin/xdg-open",
                    "#!/bin/sh\n"
                    "PATH=/usr/bin:/bin\n"
                    "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                    "printf '%s\\n' \"$streams\" > '" +
                        folder +
                        "/streams'\n"
                        "printf '%s\\n' \"$1\" >> '" +
                        folder +
                        "/opened'\n"
                        "while [ -e '" +
                        folder +
                        "/held' ] && kill -0 \"$PPID\" 2>/dev/null; do sleep 0.02; done\n"
                        "status=$(cat '" +
                        folder +
                        "/status')\n"
                        "case $status in -*) kill -\"${status#-}\" $$ ;; esac\n"
                        "exit \"$status\"\n");
    // owner_all gives the owner execute rights; without them the search would find a file that it
    // cannot run.
    fs::permissions(script, fs::perms::owner_all);
}

StandInOpener::~StandInOpener() {
    // Removing the hold file lets a held opener end before the folder it polls is removed.
    letGo();
}

void StandInOpener::hold() {
    m_dir.write("held", "");
}

void StandInOpener::letGo() {
    std::error_code ignored;
    // The error is ignored because the file is absent whenever nothing was held.
    fs::remove(m_dir / "held", ignored);
}

std::vector<std::string> StandInOpener::opened() const {
    // uncollected() counts zombies too, so an empty list means the launcher has reaped every
    // opener and the record is complete.
    EXPECT_TRUE(waitUntil([] { return uncollected().empty(); }, std::chrono::seconds(20)))
        << uncollected().size() << " opener(s) still running";
    return handedSoFar();
}

std::vector<std::string> StandInOpener::handedSoFar() const {
    return linesOf("opened");
}

std::vector<std::string> StandInOpener::lastStreams() const {
    return linesOf("streams");
}

std::vector<std::string> StandInOpener::linesOf(const char* name) const {
    std::vector<std::string> lines;
    std::ifstream record(m_dir / name);
    // A missing file gives no lines, since getline fails on a stream that did not open.
    for (std::string line; std::getline(record, line);)
        lines.push_back(line);
    return lines;
}

std::vector<long> StandInOpener::uncollected() {
    return openers(true);
}

std::vector<long> StandInOpener::running() {
    return openers(false);
}

// With `ended` true, zombies count as well (uncollected); with false, only openers that have not
// ended count (running).
std::vector<long> StandInOpener::openers(bool ended) {
    std::vector<long> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), last; !error && entry != last;
         entry.increment(error)) {
        // "pid (comm) state ppid ...": a collected child is gone, an ended
        // one stays as a zombie until then.
        std::ifstream stat(entry->path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The name lies between the first '(' and the last ')'; searching for the last ')' keeps
        // the fields after it in place even when a name contains ')'.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.compare(open + 1, close - open - 1, "xdg-open") != 0)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        // For example, "4242 (xdg-open) S 4100 ..." gives state 'S' and parent 4100; it counts
        // only when 4100 is this process.
        rest >> state >> parent;
        if (parent == ::getpid() && (ended || state != 'Z'))
            found.push_back(std::stol(line.substr(0, open)));
    }
    return found;
}

}  // namespace launcher::test
