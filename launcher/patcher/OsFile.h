#pragma once

#include "launcher/globals/Expected.h"
#include "launcher/patcher/PatchFiles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

// One open file, closed when the object goes. Errors come back as values
// with the system's code, so that a full disk can be told apart.
class OsFile final {
public:
    OsFile() = default;
    ~OsFile();
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // Opens for reading.
    std::optional<OsError> openRead(const std::string& path);
    // Creates the file anew for writing. The names written this way are
    // predictable (".part" files, version.txt), so whatever stands at
    // `path` (a leftover, or a link planted there) is removed first, and
    // the file is created without following a link: a write never lands
    // outside the folder of `path`.
    std::optional<OsError> openWrite(const std::string& path);

    // Reads up to `size` bytes; 0 at the end of the file.
    Expected<std::size_t, OsError> read(char* buffer, std::size_t size);
    // Writes all of `data`.
    std::optional<OsError> write(std::string_view data);
    // Puts what was written on the disk itself, so that a file that then
    // replaces another in one step survives a power cut with its bytes.
    std::optional<OsError> sync();
    // Closes the file, reporting a failure of the last writes.
    std::optional<OsError> close();

    bool isOpen() const { return m_handle != -1; }

private:
    // A file descriptor, or a Windows HANDLE; -1 when closed.
    std::intptr_t m_handle = -1;
};

}  // namespace launcher::patcher
