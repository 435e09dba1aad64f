#include "runtime/StandardStreams.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

namespace morvart {

namespace {

bool hasStream(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Opens `path` as C runtime file `target` under `stream`, and makes it the
// process's standard handle too: libraries with a C runtime of their own
// that load later (the entry module's) take their streams from there.
void attach(const wchar_t* path, int flags, int target, FILE* stream, DWORD which) {
    const int fd = ::_wopen(path, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return;
    if (fd != target) {
        ::_dup2(fd, target);
        ::_close(fd);
    }
    // The C runtime marks a stream that had no handle at start with a file
    // number below zero, and freopen refuses such a stream; it takes the
    // file number again once that file is open.
    if (stream->_file < 0)
        stream->_file = target;
    ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(target)));
}

}  // namespace

void completeStandardStreams() {
    if (!hasStream(STD_OUTPUT_HANDLE))
        attach(L"NUL", _O_WRONLY, 1, stdout, STD_OUTPUT_HANDLE);
    if (!hasStream(STD_ERROR_HANDLE)) {
        ::CreateDirectoryW(L"logs", nullptr);
        attach(L"logs\\launcher-stderr.log", _O_WRONLY | _O_APPEND | _O_CREAT, 2, stderr,
               STD_ERROR_HANDLE);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
}

bool flushStandardStreams() {
    const bool outFlushed = std::fflush(stdout) == 0;
    const bool errFlushed = std::fflush(stderr) == 0;
    return outFlushed && errFlushed;
}

}  // namespace morvart
