#include "runtime/ModuleLibrary.h"

#include <utility>

// What does not depend on the system; opening, closing and looking up a
// symbol live in ModuleLibrary_posix.cpp and ModuleLibrary_win.cpp.
namespace morvart {

ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

ModuleLibrary::~ModuleLibrary() {
    release();
}

}  // namespace morvart
