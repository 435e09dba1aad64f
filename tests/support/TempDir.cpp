/*
 * Gives tests temporary folders through QTemporaryDir, whole-file reads and writes, and a working
 * folder that is put back when the object goes. It also provides an environment variable set for a
 * scope, which refuses to add a variable new to the process while other threads run. liveThreads()
 * decides that refusal, as it does for the check in presetWebEngineEnvironment.
 */
#include "tests/support/TempDir.h"
#include "launcher/globals/Platform.h"
#include "tests/support/WebEngineEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace launcher::test {

// QTemporaryDir replaces the XXXXXX tail with a unique part; isValid is false when the folder
// could not be made.
TempDir::TempDir() : m_dir(QDir::tempPath() + "/velmora-test-XXXXXX") {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::filesystem::path TempDir::path() const {
    return m_dir.path().toStdString();
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    const auto file = path() / relative;
    // Parent folders are made first, so a path such as "bin/xdg-open" works in a fresh folder.
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    return file;
}

std::string TempDir::read(std::string_view relative) const {
    return readFile(path() / relative);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The test is marked failed, but an empty text comes back so that the caller can go on.
    if (!in) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    // trunc makes the file hold exactly these bytes, even when it was longer before.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both a file that did not open and a write that failed, since either leaves
    // the stream failed.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code ignored;
    // A failure to go back is swallowed, so the destructor does not throw.
    std::filesystem::current_path(m_previous, ignored);
}

namespace {

// Whether this process has a thread besides the caller.
bool otherThreadsRun() {
    return liveThreads() > 1;
}

// Whether setting `name` now would add it to the environment while other
// threads run; the test then fails with `advice`.
bool refusedAddition(const std::string& name, const char* advice) {
    // Nothing is refused when the variable already exists or no other thread runs; only a real
    // addition under threads fails the test.
    if (std::getenv(name.c_str()) || !otherThreadsRun())
        return false;
    ADD_FAILURE() << name << " would be added to the process environment while other threads run; "
                  << advice;
    return true;
}

}  // namespace

void presetWebEngineEnvironment() {
    // Ends the process once a second thread exists; otherwise it sets the variable with overwrite,
    // replacing any value the caller had.
    if (otherThreadsRun()) {
        std::fprintf(stderr, "%s must be set before the test program starts a thread\n",
                     WEB_ENGINE_S3TC_ENV);
        std::exit(1);
    }
    ::setenv(WEB_ENGINE_S3TC_ENV, WEB_ENGINE_S3TC_VALUE, 1);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
    // The previous value is kept so that the destructor can put it back.
    if (const char* old = std::getenv(m_name.c_str())) {
        m_had = true;
        m_old = old;
    }
    // Replacing a value keeps the array (glibc keeps the old text too) and
    // removing one moves entries within it; only an addition reallocates.
    if (value && refusedAddition(m_name, "set it before the first thread starts"))
        return;
    // m_set tells the destructor there is something to undo; a refused constructor leaves it
    // false.
    m_set = true;
    if (value)
        ::setenv(m_name.c_str(), value, 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (!m_set)
        return;
    // An absent variable is removed again; putting back a value that this object unset is an
    // addition, so it is refused while threads run.
    if (!m_had)
        ::unsetenv(m_name.c_str());
    else if (!refusedAddition(m_name, "end its ScopedEnv after the last thread has ended"))
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
}

}  // namespace launcher::test
