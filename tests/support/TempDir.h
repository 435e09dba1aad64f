#pragma once

#include "tests/support/LiveThreads.h"

#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::test {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();

    std::filesystem::path path() const;
    std::filesystem::path operator/(std::string_view relative) const { return path() / relative; }
    std::string str() const { return path().string(); }

    // Writes a file (creating its folders) with exactly these bytes.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    // The whole content of a file below this folder.
    std::string read(std::string_view relative) const;

private:
    QTemporaryDir m_dir;
};

// A path as Qt takes it.
QString qpath(const std::filesystem::path& path);

// Reads a whole file; fails the current test when it cannot be read.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// Makes the process's working folder `folder` for the lifetime of the object.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& folder);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path m_previous;
};

// Sets (or, with no value, unsets) an environment variable for the lifetime
// of the object. A variable new to the process may only be added while no
// other thread runs: adding one frees the array that another thread's
// getenv may be reading. Otherwise the test fails and nothing is set; the
// same holds for putting back, at the end, a variable that it removed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    bool m_set = false;
    std::string m_old;
};

}  // namespace launcher::test
