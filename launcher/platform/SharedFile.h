#pragma once

// Files of the support log: logs read while their writers go on writing
// them (on Windows other handles may read, write and delete meanwhile), and
// a new file written in a few large pieces. Errors carry the system's code
// and description.

#include "launcher/globals/Expected.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

struct FileError {
    int code = 0;
    std::string message;
    // FileWriter::create: something of that name exists already.
    bool nameTaken = false;
};

// A file opened for reading; a folder is refused. Closed with the object.
class SharedReader final {
public:
    SharedReader() = default;
    ~SharedReader();
    SharedReader(const SharedReader&) = delete;
    SharedReader& operator=(const SharedReader&) = delete;

    std::optional<FileError> open(const std::string& path);
    // Moves to the end; its position is the file's size.
    Expected<std::uint64_t, FileError> seekToEnd();
    std::optional<FileError> seek(std::uint64_t offset);
    // Up to `size` bytes; 0 at the end of the file.
    Expected<std::size_t, FileError> read(char* buffer, std::size_t size);

private:
    // A file descriptor or a Windows HANDLE; -1 when closed.
    std::intptr_t m_handle = -1;
};

// A new file for writing. Closed with the object, or by close() to hear of
// a failure.
class FileWriter final {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the file only where nothing of that name exists, a link or
    // reparse point included, so that no write ever goes through an entry
    // planted at a name that others can predict (nameTaken then).
    std::optional<FileError> create(const std::string& path);
    std::optional<FileError> write(std::string_view data);
    std::optional<FileError> close();

private:
    std::intptr_t m_handle = -1;
};

}  // namespace launcher::platform
