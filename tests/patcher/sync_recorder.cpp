// Loaded into a child process with LD_PRELOAD: writes one line for every
// fsync, fdatasync and rename of the process, in order, to the file named by
// $VELMORA_SYNC_RECORD ("fsync <path>", "rename <from> <to>", absolute
// paths), then makes the real call. The child's files are real; this only
// watches the order in which they reach the disk.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string absolute(const char* path) {
    if (path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return path;
    return std::string(folder) + "/" + path;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length));
}

void record(const std::string& line) {
    const char* file = std::getenv("VELMORA_SYNC_RECORD");
    if (!file)
        return;
    const std::lock_guard lock(g_mutex);
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
    record("fsync " + pathOf(fd));
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    record("fsync " + pathOf(fd));
    return real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    record("rename " + absolute(from) + " " + absolute(to));
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}
