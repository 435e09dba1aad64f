/*
 * Implements the reader and the writer on POSIX file descriptors kept in the intptr_t handle, with
 * -1 meaning closed. Each failure becomes a FileError built from errno and its strerror text. seek
 * and read act on the descriptor that open() stored, and write acts on the one that create()
 * opened.
 */
#include "launcher/platform/SharedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher::platform {

namespace {

FileError errorOf(int code) {
    return {code, std::strerror(code)};
}

// Has to run straight after the failing call, before anything else can change errno.
FileError lastError() {
    return errorOf(errno);
}

}  // namespace

SharedReader::~SharedReader() {
    if (m_handle != -1)
        ::close(static_cast<int>(m_handle));
}

std::optional<FileError> SharedReader::open(const std::string& path) {
    // Not blocking: a pipe in place of a log must not hold the launcher up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1)
        return lastError();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // If fstat failed, `info` stays zeroed, so S_ISDIR is false and fstat's errno is kept; a
        // folder gives EISDIR. The code is taken before ::close, which may change errno.
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return errorOf(code);
    }
    m_handle = fd;
    return std::nullopt;
}

Expected<std::uint64_t, FileError> SharedReader::seekToEnd() {
    const off_t end = ::lseek(static_cast<int>(m_handle), 0, SEEK_END);
    if (end == -1)
        return Expected<std::uint64_t, FileError>::failure(lastError());
    return static_cast<std::uint64_t>(end);
}

std::optional<FileError> SharedReader::seek(std::uint64_t offset) {
    if (::lseek(static_cast<int>(m_handle), static_cast<off_t>(offset), SEEK_SET) == -1)
        return lastError();
    return std::nullopt;
}

Expected<std::size_t, FileError> SharedReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // EINTR (a signal before any data) is retried. With O_NONBLOCK, an empty pipe fails with
        // EAGAIN, and that error is returned.
        if (errno != EINTR)
            return Expected<std::size_t, FileError>::failure(lastError());
    }
}

FileWriter::~FileWriter() {
    close();
}

std::optional<FileError> FileWriter::create(const std::string& path) {
    // O_CREAT with O_EXCL fails with EEXIST when any entry holds the name, even a dangling
    // symlink; the umask narrows the mode further.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd == -1) {
        FileError error = lastError();
        error.nameTaken = error.code == EEXIST;
        return error;
    }
    m_handle = fd;
    return std::nullopt;
}

std::optional<FileError> FileWriter::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t wrote = ::write(static_cast<int>(m_handle), data.data(), data.size());
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // A short write leaves the rest in `data`, and the loop writes on from there.
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return std::nullopt;
}

std::optional<FileError> FileWriter::close() {
    if (m_handle == -1)
        return std::nullopt;
    const int fd = static_cast<int>(m_handle);
    // Cleared before closing, so the destructor's later call returns at once even when this close
    // failed.
    m_handle = -1;
    if (::close(fd) != 0)
        return lastError();
    return std::nullopt;
}

}  // namespace launcher::platform
