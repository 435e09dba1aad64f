/*
 * Implements OsFile on POSIX descriptors. Each method is one system call, or a retry loop around
 * one, and a failing call becomes an OsError that holds errno and its strerror text. The
 * descriptor lives in m_handle, and each open first closes whatever the object held, so one object
 * can serve several files in turn.
 */
#include "launcher/patcher/OsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher::patcher {

namespace {

OsError lastError() {
    // errno is read at once, before strerror or anything else can change it.
    const int code = errno;
    return {code, std::strerror(code)};
}

}  // namespace

OsFile::~OsFile() {
    if (m_handle != -1)
        ::close(static_cast<int>(m_handle));
}

std::optional<OsError> OsFile::openRead(const std::string& path) {
    close();
    m_handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_handle < 0) {
        m_handle = -1;
        return lastError();
    }
    return std::nullopt;
}

std::optional<OsError> OsFile::openWrite(const std::string& path) {
    close();
    // A missing file is the usual case for a fresh name. Any other unlink failure, such as a
    // folder at the path or no permission, stops before anything is created.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return lastError();
    // O_EXCL also refuses a link that was planted after the unlink.
    m_handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_handle < 0) {
        m_handle = -1;
        return lastError();
    }
    return std::nullopt;
}

Expected<std::size_t, OsError> OsFile::read(char* buffer, std::size_t size) {
    // A read that a signal interrupts before any byte is retried. A short count is returned as it
    // is, so callers read again until they get 0.
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return Expected<std::size_t, OsError>::failure(lastError());
    }
}

std::optional<OsError> OsFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(static_cast<int>(m_handle), data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // A partial write leaves the rest for the next round: 100 bytes with 60 accepted leaves
        // 40.
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return std::nullopt;
}

std::optional<OsError> OsFile::sync() {
    if (::fsync(static_cast<int>(m_handle)) != 0)
        return lastError();
    return std::nullopt;
}

std::optional<OsError> OsFile::close() {
    if (m_handle == -1)
        return std::nullopt;
    const int fd = static_cast<int>(m_handle);
    // The object counts as closed before the call, so neither a retry nor the destructor closes
    // the same number again after the system may have reused it. EINTR is therefore not reported
    // as a failure.
    m_handle = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return lastError();
    return std::nullopt;
}

}  // namespace launcher::patcher
