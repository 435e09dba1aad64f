// Libraries that the start-up program and the runtime load by full path
// take the libraries they need from beside themselves or the system, never
// from the program's own folder, which is the game folder; and the
// delay-load hook takes the runtime from its full path.
//
// Layout made by the build: this program's folder holds plant_dep.dll (the
// planted file) and a copy of morvart.dll; plant/plant_user.dll needs
// plant_dep.dll.
#include "runtime/ModuleLibrary.h"
#include "startup/TextEncoding.h"
#include "startup/WideString_win.h"
#include "startup/WinRuntime.h"
#include "startup/WinStartupOs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using namespace launcher::startup;

namespace {

std::wstring ownFolder() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\'));
}

std::string utf8(const std::wstring& text) {
    return utf16ToUtf8(fromWide(text)).value();
}

// A fresh folder under the temporary folder, removed with the files copied
// into it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::wstring temp(MAX_PATH + 1, L'\0');
        temp.resize(::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        m_path = temp + L"velmora-loading-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const std::wstring& file : m_files)
            ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(m_path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return m_path; }
    // Copies `from` into the folder; returns the copy's path.
    std::wstring copy(const std::wstring& from) {
        const std::wstring to = m_path + from.substr(from.rfind(L'\\'));
        m_files.push_back(to);
        EXPECT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE));
        return to;
    }

private:
    std::wstring m_path;
    std::vector<std::wstring> m_files;
};

std::wstring modulePath(HMODULE module) {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The two ways of loading: true when plant_user.dll was loaded.
struct Loader {
    const char* name;
    std::function<bool(const std::wstring&)> load;
};

const Loader LOADERS[] = {
    {"runtime's entry module loader",
     [](const std::wstring& path) {
         std::string error;
         return morvart::ModuleLibrary::open(utf8(path), error).has_value();
     }},
    {"start-up program's preload",
     [](const std::wstring& path) {
         WinStartupOs().preload(fromWide(path));
         const HMODULE loaded = ::GetModuleHandleW(L"plant_user.dll");
         // Unloaded again so that the next case starts from nothing.
         while (::GetModuleHandleW(L"plant_user.dll"))
             ::FreeLibrary(::GetModuleHandleW(L"plant_user.dll"));
         return loaded != nullptr;
     }},
};

}  // namespace

TEST(LibraryLoading, ALibraryInTheProgramFolderIsNeverTakenForADependency) {
    WinStartupOs().restrictLibrarySearch();
    const std::wstring user = ownFolder() + L"\\plant\\plant_user.dll";
    ASSERT_NE(::GetFileAttributesW((ownFolder() + L"\\plant_dep.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
    for (const Loader& loader : LOADERS) {
        SCOPED_TRACE(loader.name);
        EXPECT_FALSE(loader.load(user));
        EXPECT_EQ(::GetModuleHandleW(L"plant_dep.dll"), nullptr);
    }

    // The default folders would have taken it: the case above is not
    // passing for want of a reachable file.
    const HMODULE unsafe = ::LoadLibraryExW(
        user.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(unsafe, nullptr);
    if (unsafe)
        ::FreeLibrary(unsafe);
}

TEST(LibraryLoading, DependenciesBesideTheLibraryAreFound) {
    WinStartupOs().restrictLibrarySearch();
    ScratchFolder folder;
    const std::wstring user = folder.copy(ownFolder() + L"\\plant\\plant_user.dll");
    folder.copy(ownFolder() + L"\\plant_dep.dll");
    for (const Loader& loader : LOADERS) {
        SCOPED_TRACE(loader.name);
        EXPECT_TRUE(loader.load(user));
    }
}

TEST(LibraryLoading, DelayLoadHookTakesTheRuntimeFromItsFullPath) {
    WinStartupOs().restrictLibrarySearch();
    ScratchFolder folder;
    const std::wstring runtimePath = folder.copy(ownFolder() + L"\\morvart.dll");
    WinRuntime runtime;
    ASSERT_TRUE(runtime.load(fromWide(runtimePath)));

    DelayLoadInfo info{};
    info.cb = sizeof info;
    for (const char* name : {"morvart.dll", "MORVART.DLL", "Morvart.Dll"}) {
        SCOPED_TRACE(name);
        info.szDll = name;
        const auto module =
            reinterpret_cast<HMODULE>(delayLoadNotifyHook(dliNotePreLoadLibrary, &info));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(modulePath(module), runtimePath);
        ::FreeLibrary(module);
    }
    // Other libraries, and other moments of the delay-load helper, are not its business.
    for (const char* name : {"user32.dll", "morvart.dl", "morvart.dll2", "xmorvart.dll"}) {
        info.szDll = name;
        EXPECT_EQ(delayLoadNotifyHook(dliNotePreLoadLibrary, &info), nullptr) << name;
    }
    info.szDll = "morvart.dll";
    EXPECT_EQ(delayLoadNotifyHook(dliNoteStartProcessing, &info), nullptr);
    EXPECT_EQ(delayLoadNotifyHook(dliNotePreGetProcAddress, &info), nullptr);
}
