#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvart {

// A loaded shared library (a DLL on Windows), released when the object goes.
class ModuleLibrary {
public:
    using Symbol = void (*)();

    // The file name of module `name` on this system ("X.dll", "X.so").
    static std::string fileNameOf(std::string_view name);
    // `folder` and `name` joined with this system's separator.
    static std::string join(std::string_view folder, std::string_view name);
    // Whether `path` names a file (not a folder).
    static bool isFile(const std::string& path);
    // Loads the library at `path`; its own libraries are looked up beside
    // it first. On failure `error` holds the system's reason.
    static std::optional<ModuleLibrary> open(const std::string& path, std::string& error);

    ModuleLibrary(ModuleLibrary&& other) noexcept;
    ModuleLibrary& operator=(ModuleLibrary&& other) noexcept;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary();

    // The exported function `name`, or null.
    Symbol symbol(const char* name) const;

private:
    explicit ModuleLibrary(void* handle) : m_handle(handle) {}
    void release();

    void* m_handle = nullptr;
};

}  // namespace morvart
