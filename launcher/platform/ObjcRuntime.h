#pragma once

// The Objective-C runtime reached at run time: its functions are looked up
// in the libraries of a path table (the system's, or a fake in tests), and
// methods are called through the implementation the runtime gives for a
// selector, cast to the method's exact type. Blocks are built after the
// public blocks ABI. Qt-free; every declaration here is our own.

#include "launcher/globals/Expected.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace launcher::objc {

using Id = void*;
using Sel = void*;
using ClassRef = void*;
using Imp = void (*)();
using NSInteger = long;

// The runtime's BOOL: a C99 bool on arm64, a signed char on x86-64.
#if defined(__aarch64__) || defined(__arm64__)
using Bool = bool;
#else
using Bool = signed char;
#endif

// Where the runtime and the frameworks are loaded from.
struct LibraryPaths {
    std::string runtime;              // the Objective-C runtime
    std::string system;               // the system library with the blocks runtime
    std::string localAuthentication;  // LocalAuthentication.framework
    std::string appKit;               // AppKit.framework
};
LibraryPaths systemLibraryPaths();

// Loads the library at `path` and keeps it loaded for the whole process
// (Objective-C images are never unloaded); the error is the loader's reason.
Expected<void*> loadLibrary(const std::string& path);
// The exported symbol `name` of a loaded library, or null.
void* librarySymbol(void* library, const char* name);

// A method ready to be called: the receiver, the selector and the
// implementation that the runtime gives for them.
struct Message {
    Id receiver;
    Sel selector;
    Imp implementation;
};

// Calls `message` with `args`, typed as the method declares them (spelt out
// by the caller: send<Bool, NSInteger, Id*>(message, policy, &error)).
template <class R, class... A>
R send(const Message& message, std::type_identity_t<A>... args) {
    using Method = R (*)(Id, Sel, A...);
    return reinterpret_cast<Method>(message.implementation)(message.receiver, message.selector,
                                                            args...);
}

// The runtime's functions, bound from the libraries of a path table.
class Runtime {
public:
    // Binds the runtime's functions and the blocks runtime's stack-block class.
    static Expected<Runtime> load(const LibraryPaths& paths);

    // The class `name`, or null when no loaded image defines it.
    ClassRef getClass(const char* name) const { return m_getClass(name); }
    // `selector` of `receiver` (an object or a class); an error when the
    // receiver is nil or does not answer it, so that nothing is ever sent
    // to the runtime's forwarding path.
    Expected<Message> message(Id receiver, const char* selector) const;

    Id retain(Id object) const { return object ? m_retain(object) : nullptr; }
    void release(Id object) const {
        if (object)
            m_release(object);
    }
    void* poolPush() const { return m_poolPush(); }
    void poolPop(void* pool) const { m_poolPop(pool); }
    void* stackBlockClass() const { return m_stackBlockClass; }

    // [[cls alloc] init] as an owned reference (+1), or an error.
    Expected<Id> create(ClassRef cls, const char* what) const;
    // A new NSString (+1) holding UTF-8 `text`.
    Expected<Id> newString(const std::string& text) const;
    // The UTF-8 text of an NSString; empty when it has none.
    std::string utf8(Id string) const;
    // [error localizedDescription] as UTF-8; empty when it cannot be read.
    std::string describe(Id error) const;

private:
    friend class Object;
    Runtime() = default;

    ClassRef (*m_getClass)(const char*) = nullptr;
    Sel (*m_registerName)(const char*) = nullptr;
    ClassRef (*m_objectGetClass)(Id) = nullptr;
    Imp (*m_getMethod)(ClassRef, Sel) = nullptr;
    Bool (*m_respondsTo)(ClassRef, Sel) = nullptr;
    Id (*m_retain)(Id) = nullptr;
    void (*m_release)(Id) = nullptr;
    void* (*m_poolPush)() = nullptr;
    void (*m_poolPop)(void*) = nullptr;
    void* m_stackBlockClass = nullptr;
};

// Objects made and autoreleased while it lives are released when it goes.
class AutoreleasePool {
public:
    explicit AutoreleasePool(const Runtime& runtime)
        : m_runtime(runtime), m_pool(runtime.poolPush()) {}
    ~AutoreleasePool() { m_runtime.poolPop(m_pool); }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    const Runtime& m_runtime;
    void* m_pool;
};

// One owned reference to an object. Keeps only the release function, so it
// may outlive the Runtime it came from.
class Object {
public:
    Object() = default;
    Object(const Runtime& runtime, Id owned);
    Object(Object&& other) noexcept;
    Object& operator=(Object&& other) noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { reset(); }

    Id get() const { return m_object; }
    void reset();

private:
    void (*m_release)(Id) = nullptr;
    Id m_object = nullptr;
};

// The blocks ABI: a block literal begins with this header; captured values
// follow it.
struct BlockDescriptor {
    unsigned long reserved;
    unsigned long size;
    void (*copy)(void* destination, const void* source);
    void (*dispose)(const void* block);
    const char* signature;
};

struct BlockHeader {
    void* isa;
    int flags;
    int reserved;
    Imp invoke;
    const BlockDescriptor* descriptor;
};

inline constexpr int BLOCK_HAS_COPY_DISPOSE = 1 << 25;
inline constexpr int BLOCK_HAS_SIGNATURE = 1 << 30;

}  // namespace launcher::objc
