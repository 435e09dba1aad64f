/*
 * The test program's half of the end guard's handshake, plus a way to make a mark as the guard
 * does. take() reads the mark's path from the environment, records which process read it and
 * clears the variable. reached() later removes the file, but only in that same process and only
 * when the file still has the guard's name prefix and exact text. makeEndMark writes a new mark
 * file whose path can then be handed to a child process.
 */
#include "tests/support/EndMark.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace launcher::test {

namespace {

// The number that take() stores and reached() compares, so a copy made by fork sees a different
// one.
long thisProcess() {
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// A regular file, not a link, with the guard's name and exactly its text.
bool isTheGuardsMark(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    // symlink_status rather than status, so a link to a regular file does not count; an error also
    // reads as not regular.
    if (!fs::is_regular_file(fs::symlink_status(file, error)) ||
        !file.filename().string().starts_with(END_MARK_NAME_PREFIX))
        return false;
    const std::string expected = END_MARK_TEXT;
    std::ifstream in(file, std::ios::binary);
    // One byte more than the expected text is read: if the text is n bytes, up to n+1 come back,
    // so a file with anything after the text differs.
    std::string text(expected.size() + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text == expected;
}

}  // namespace

#ifndef _WIN32
std::string makeEndMark(std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string path =
        std::string(folder && *folder ? folder : "/tmp") + "/" + END_MARK_NAME_PREFIX + "XXXXXX";
    // mkstemp fills in the six trailing X's in place, which is why path.data() is passed; the name
    // keeps the prefix that isTheGuardsMark checks.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return {};
    }
    const std::string text = END_MARK_TEXT;
    const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    // A short write leaves a file the guard's check would reject, so it is unlinked and an empty
    // path returned.
    if (written != static_cast<ssize_t>(text.size())) {
        error = "cannot write " + path;
        ::unlink(path.c_str());
        return {};
    }
    return path;
}
#endif

EndMark EndMark::take() {
    EndMark mark;
    // Without the variable m_path stays empty, and reached() then returns true at once.
    if (const char* path = std::getenv(END_MARK_VARIABLE))
        mark.m_path = path;
    mark.m_taker = thisProcess();
#ifdef _WIN32
    _putenv_s(END_MARK_VARIABLE, "");
#else
    ::unsetenv(END_MARK_VARIABLE);
#endif
    return mark;
}

bool EndMark::reached() const {
    if (m_path.empty())
        return true;
    if (thisProcess() != m_taker) {
        std::fprintf(stderr,
                     "A copy of the test program (process %ld) reached the program's end; the "
                     "end guard's mark is left to process %ld, which took it.\n",
                     thisProcess(), m_taker);
        return true;
    }
    if (!isTheGuardsMark(m_path)) {
        std::fprintf(stderr,
                     "%s names %s, which is no mark of the end guard: it is left in place.\n",
                     END_MARK_VARIABLE, m_path.c_str());
        return true;
    }
    // Only here can the result be false: the mark is the guard's and still in place.
    if (std::remove(m_path.c_str()) != 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "The tests passed, but the end guard's mark %s could not be taken off (%s): "
                     "the run counts as failed.\n",
                     m_path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace launcher::test
