#include "MORVALauncher/LogAndOutput.h"

#include <string>
#include <utility>

namespace launcher {
namespace {

// A report that cannot be written either is dropped: there is nowhere left
// to tell.
void report(LogAndOutput::File& target, std::string_view prefix, const std::error_code& error) {
    std::string text(prefix);
    text += error.message();
    text += '\n';
    (void)target.write(text);
}

}  // namespace

LogAndOutput::LogAndOutput(File* orig, File& log, File* initialError)
    : m_orig(orig), m_log(&log), m_initialError(initialError) {}

void LogAndOutput::write(std::string_view text) {
    if (text.empty())
        return;

    std::error_code error = m_log->write(text);
    if (!error)
        error = m_log->flush();
    if (error && m_initialError)
        report(*m_initialError, "Error writing to log file: ", error);

    if (!m_orig)
        return;
    error = m_orig->write(text);
    if (!error)
        error = m_orig->flush();
    if (error) {
        report(*m_log, "Error writing to console: ", error);
        (void)m_log->flush();
    }
}

void LogAndOutput::flush() {
    if (const std::error_code error = m_log->flush(); error && m_orig)
        report(*m_orig, "Error flushing log file: ", error);
    if (!m_orig)
        return;
    if (const std::error_code error = m_orig->flush())
        report(*m_log, "Error flushing console: ", error);
}

LogAndOutput::File::~File() {
    close();
}

LogAndOutput::File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, INVALID)) {}

LogAndOutput::File& LogAndOutput::File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, INVALID);
    }
    return *this;
}

}  // namespace launcher

// ---------------------------------------------------------------------------
// POSIX form of the OS calls. A Windows form (HANDLE, CreateFileW with
// FILE_APPEND_DATA, DeleteFileW, the console detection of the start-up
// program) replaces this block.
// ---------------------------------------------------------------------------

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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

LogAndOutput::File duplicateIfOpen(int fd) {
    if (::fcntl(fd, F_GETFD) == -1)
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
    // The name is predictable: a link (or a second name of another file)
    // planted there is removed, never written through. A log that an
    // earlier run of the same second began is appended to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_nlink > 1))
        ::unlink(path.c_str());
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    return duplicateIfOpen(STDOUT_FILENO);
}

LogAndOutput::File LogAndOutput::File::initialStandardError() {
    return duplicateIfOpen(STDERR_FILENO);
}

std::error_code LogAndOutput::File::removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == -1)
        return lastError();
    return {};
}

}  // namespace launcher
