#pragma once

#include <windows.h>

namespace morvart {

// How our libraries are loaded by full path: the libraries they need are
// looked up beside them first, then in the system folder and the folders
// added with AddDllDirectory. The program's own folder is left out on
// purpose: it is the game folder, which the patcher writes into, so a file
// dropped there must never be loaded in place of a system library.
// (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS would put that folder back in, ahead of
// the system folder.)
inline constexpr DWORD SAFE_LOAD_FLAGS =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS;

}  // namespace morvart
