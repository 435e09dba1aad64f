#pragma once

#include <filesystem>
#include <string>

namespace launcher::test {

// Makes a folder read-only for the calling thread, root included (tests run
// as root, who writes through any file mode): the thread moves into a mount
// namespace of its own where the folder is a read-only bind mount, and moves
// back when the object goes. Threads the caller starts meanwhile see the
// same. Needs the right to make namespaces, as the end-to-end tests do.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Why the folder could not be made read-only; empty when it is.
    const std::string& error() const { return m_error; }

private:
    int m_previous = -1;
    std::string m_error;
};

}  // namespace launcher::test
