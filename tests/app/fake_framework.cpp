// Stands in for the two macOS frameworks that tell where an App
// Translocation copy really lies: the four functions the move to
// Applications calls, and controls for the tests, which load this library
// by its path as well and so share its state.
//
// Built a second time without the translocation function, as a framework
// that lacks it. A URL is an object holding a path. The original of a translocated URL is
// what fake_framework_set named (none: no original); writing a path into a
// buffer fails when the test says so. Every call is recorded.

#include <cstring>
#include <string>

namespace {

struct Url {
    std::string path;
};

std::string g_original = "/Volumes/Velmora Installer/Velmora.app";
bool g_hasOriginal = true;
bool g_writes = true;
std::string g_calls;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const void* CFURLCreateFromFileSystemRepresentation(
    const void* allocator, const unsigned char* bytes, long length, unsigned char isDirectory) {
    g_calls += "create " + std::to_string(length) + " " +
               std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) +
               (allocator ? " allocator" : "") + (isDirectory ? " folder" : "") + "\n";
    return new Url{
        std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))};
}

#ifndef FAKE_WITHOUT_TRANSLOCATION
__attribute__((visibility("default"))) const void* SecTranslocateCreateOriginalPathForURL(
    const void* url, const void** error) {
    g_calls += "original of " + static_cast<const Url*>(url)->path + (error ? " error" : "") + "\n";
    return g_hasOriginal ? new Url{g_original} : nullptr;
}
#endif

__attribute__((visibility("default"))) unsigned char CFURLGetFileSystemRepresentation(
    const void* url, unsigned char resolveAgainstBase, unsigned char* buffer, long size) {
    const std::string& path = static_cast<const Url*>(url)->path;
    g_calls += "path of " + path + (resolveAgainstBase ? " resolved" : "") + " into " +
               std::to_string(size) + "\n";
    if (!g_writes || static_cast<long>(path.size()) >= size)
        return 0;
    std::memcpy(buffer, path.data(), path.size());
    return 1;
}

__attribute__((visibility("default"))) void CFRelease(const void* object) {
    const auto* url = static_cast<const Url*>(object);
    g_calls += "release " + url->path + "\n";
    delete url;
}

__attribute__((visibility("default"))) void fake_framework_set(const char* original, int writes) {
    g_hasOriginal = original != nullptr;
    g_original = original ? original : "";
    g_writes = writes != 0;
    g_calls.clear();
}

__attribute__((visibility("default"))) const char* fake_framework_calls() {
    return g_calls.c_str();
}
}
