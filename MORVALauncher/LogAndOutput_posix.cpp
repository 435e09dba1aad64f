// The POSIX form of the per-run log's OS calls.
#include "MORVALauncher/LogAndOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace launcher {
namespace {

std::error_code lastError() {
    return {errno, std::system_category()};
}

int fdOf(LogAndOutput::File::Handle handle) {
    return static_cast<int>(handle);
}

// Descriptors 0 to 2 are left free, so that a stream the process started
// without is never mistaken for one of ours, nor ours for it.
constexpr int FIRST_PRIVATE_FD = 3;

bool sameFile(const struct stat& open, const char* path) {
    struct stat named {};
    return ::stat(path, &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A stream the process started with: open, and not a stand-in that the
// launcher's runtime put in place of a missing one (the null device, or the
// start-up error log for standard error).
LogAndOutput::File initialStream(int fd, bool mayBeErrorLog) {
    struct stat open {};
    if (::fstat(fd, &open) == -1)
        return {};
    if (S_ISCHR(open.st_mode) && sameFile(open, "/dev/null"))
        return {};
    if (mayBeErrorLog && S_ISREG(open.st_mode) && sameFile(open, LogAndOutput::STARTUP_ERROR_LOG))
        return {};
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, FIRST_PRIVATE_FD);
    return copy == -1 ? LogAndOutput::File() : LogAndOutput::File(copy);
}

}  // namespace

void LogAndOutput::File::close() {
    if (isOpen())
        ::close(fdOf(std::exchange(m_handle, INVALID)));
}

std::error_code LogAndOutput::File::write(std::string_view text) {
    if (!isOpen())
        return std::make_error_code(std::errc::bad_file_descriptor);
    while (!text.empty()) {
        const ssize_t written = ::write(fdOf(m_handle), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code LogAndOutput::File::flush() {
    return {};
}

LogAndOutput::File LogAndOutput::File::openForAppend(const std::filesystem::path& path,
                                                     std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd == -1) {
        error = lastError();
        return {};
    }
    File file(fd);
    if (fd < FIRST_PRIVATE_FD) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, FIRST_PRIVATE_FD);
        if (moved == -1) {
            error = lastError();
            return {};
        }
        file = File(moved);
    }
    return file;
}

LogAndOutput::File LogAndOutput::File::initialStandardOutput() {
    return initialStream(STDOUT_FILENO, false);
}

LogAndOutput::File LogAndOutput::File::initialStandardError() {
    return initialStream(STDERR_FILENO, true);
}

std::error_code LogAndOutput::File::removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == -1)
        return lastError();
    return {};
}

}  // namespace launcher
