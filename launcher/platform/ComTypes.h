#pragma once

// What the Windows Runtime layer (launcher/logins/WinRt.h) and the binding
// of combase share: the calling convention, the result type and the three
// entry points. Qt-free, so that it builds with MinGW as well.

#include "launcher/globals/Expected.h"

#include <cstdint>
#include <string>

// The calling convention of COM methods and of combase's entry points; on
// x86-64 there is only one.
#if defined(_WIN32) && !defined(_WIN64)
#define VELMORA_COM_CALL __stdcall
#else
#define VELMORA_COM_CALL
#endif

namespace launcher::winrt {

// Negative values are failures; zero and positive ones (1 too) succeed.
using HResult = std::int32_t;

// Every failure of this layer: a message text, logged by its user.
struct WinRtError {
    std::string message;
};

template <class T>
using Result = Expected<T, WinRtError>;

struct GUID;

// combase's three entry points, bound by name on Windows (Combase.h) and
// filled with fakes in tests.
struct EntryPoints {
    HResult(VELMORA_COM_CALL* create_string)(const char16_t* text, std::uint32_t length,
                                             void** string);
    HResult(VELMORA_COM_CALL* delete_string)(void* string);
    HResult(VELMORA_COM_CALL* get_factory)(void* class_name, const GUID* iid, void** factory);
};

}  // namespace launcher::winrt
