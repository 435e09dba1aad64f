/*
 * Runs the process's one runtime. start takes a complete configuration. runBootstrap then sets up
 * the standard streams, loads the entry module from the first search-path folder that holds its
 * file, calls its main and returns the exit code. shutdown flushes the streams. The argument
 * accessors answer only between start and shutdown.
 */
#include "runtime/Runtime.h"

#include "runtime/StandardStreams.h"

#include <cstdio>
#include <exception>
#include <string>

namespace morvart {

namespace {

// Reports go to standard error, which is the log file in a process without
// a console (see completeStandardStreams).
void report(const std::string& text) {
    const std::string line = "morvart: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

using EntryMain = int (*)();

int callEntryMain(EntryMain entryMain, const std::string& path) {
    try {
        // Any exception leaving the entry module is caught here, so it cannot end the process; the
        // run then counts as failed, with exit code 1.
        return entryMain();
    } catch (const std::exception& error) {
        report("main of " + path + " ended with an unhandled error: " + error.what());
    } catch (...) {
        report("main of " + path + " ended with an unhandled error");
    }
    return 1;
}

}  // namespace

Runtime& Runtime::instance() {
    // This is a leaked pointer, not a static object, so no destructor runs at exit and m_modules
    // is never released.
    static Runtime* runtime = new Runtime;
    return *runtime;
}

bool Runtime::start(const RuntimeConfig& config) {
    // A second start before shutdown is refused, and so is a config with any part unset.
    if (m_running || !config.complete())
        return false;
    m_config = config;
    m_running = true;
    return true;
}

int Runtime::runBootstrap() {
    if (!m_running) {
        report("the runtime has not been started");
        return 1;
    }
    completeStandardStreams();
    return runEntryModule();
}

int Runtime::runEntryModule() {
    const std::string fileName = ModuleLibrary::fileNameOf(ENTRY_MODULE);
    for (const std::string& folder : m_config.searchPath()) {
        const std::string path = ModuleLibrary::join(folder, fileName);
        if (!ModuleLibrary::isFile(path))
            continue;
        // The first match is the module, as with any search path: a broken
        // one is an error, not a reason to look further.
        std::string error;
        auto library = ModuleLibrary::open(path, error);
        if (!library) {
            report("cannot load the entry module " + path + ": " + error);
            return 1;
        }
        const auto entryMain = reinterpret_cast<EntryMain>(library->symbol(ENTRY_FUNCTION));
        if (!entryMain) {
            report("the entry module " + path + " has no " + ENTRY_FUNCTION);
            return 1;
        }
        // Moving the library into m_modules before main runs keeps it loaded for the rest of the
        // process.
        m_modules.push_back(std::move(*library));
        return callEntryMain(entryMain, path);
    }
    // Lists every folder that was searched, one per line, so the report shows where the file was
    // expected.
    std::string searched;
    for (const std::string& folder : m_config.searchPath())
        searched += "\n  " + folder;
    report("no module named " + std::string(ENTRY_MODULE) +
           " on the module search path:" + searched);
    return 1;
}

bool Runtime::shutdown() {
    if (!m_running)
        return false;
    m_running = false;
    return flushStandardStreams();
}

int Runtime::argumentCount() const {
    return m_running ? static_cast<int>(m_config.arguments().size()) : 0;
}

const char* Runtime::argument(int index) const {
    if (!m_running || index < 0 || index >= argumentCount())
        return nullptr;
    return m_config.arguments()[static_cast<std::size_t>(index)].c_str();
}

}  // namespace morvart
