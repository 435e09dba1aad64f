#include "tests/support/ReadOnlyFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher::test {

namespace {

std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) {
    m_previous = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0) {
        m_error = failed("open /proc/thread-self/ns/mnt");
        return;
    }
    const std::string path = folder.string();
    if (::unshare(CLONE_NEWNS) != 0)
        m_error = failed("unshare(CLONE_NEWNS)");
    // Private first, so that the bind mount stays in this namespace.
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        m_error = failed("mount --make-rprivate /");
    else if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        m_error = failed("mount --bind");
    else if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
             0)
        m_error = failed("mount -o remount,bind,ro");
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_previous < 0)
        return;
    // The namespace and its mount go with the last thread in it.
    (void)::setns(m_previous, CLONE_NEWNS);
    ::close(m_previous);
}

}  // namespace launcher::test
