/*
 * Binds the Objective-C runtime's functions from libraries loaded at run time and builds typed
 * method calls on them. Runtime::load must succeed first: it fills the function slots that
 * message, create, newString, utf8 and describe go through, and fails on the first missing one.
 * message checks the receiver and selector before handing an implementation to send, and create
 * and newString chain alloc and an init through it. Object keeps only the release function, so its
 * reference can be dropped without the Runtime.
 */
#include "launcher/platform/ObjcRuntime.h"

#include <utility>

namespace launcher::objc {
namespace {

// `name` of `library` as the type of `slot`; false when it is missing.
template <class Function>
bool bind(void* library, const char* name, Function& slot) {
    // The data pointer from librarySymbol becomes a function pointer (Imp) first and then the
    // slot's own type; a missing symbol stays null.
    slot = reinterpret_cast<Function>(reinterpret_cast<Imp>(librarySymbol(library, name)));
    return slot != nullptr;
}

}  // namespace

// The values fill LibraryPaths in declaration order: runtime, system, localAuthentication, appKit;
// load opens only the first two.
LibraryPaths systemLibraryPaths() {
    return {
        "/usr/lib/libobjc.A.dylib",
        "/usr/lib/libSystem.B.dylib",
        "/System/Library/Frameworks/LocalAuthentication.framework/LocalAuthentication",
        "/System/Library/Frameworks/AppKit.framework/AppKit",
    };
}

Expected<Runtime> Runtime::load(const LibraryPaths& paths) {
    const Expected<void*> library = loadLibrary(paths.runtime);
    if (!library)
        return Expected<Runtime>::failure(library.error());
    const Expected<void*> system = loadLibrary(paths.system);
    if (!system)
        return Expected<Runtime>::failure(system.error());

    Runtime runtime;
    void* const objc = library.value();
    // Each bind runs while the table is built, so every slot is tried; the loop below reports only
    // the first missing name in table order.
    const std::pair<const char*, bool> functions[] = {
        {"objc_getClass", bind(objc, "objc_getClass", runtime.m_getClass)},
        {"sel_registerName", bind(objc, "sel_registerName", runtime.m_registerName)},
        {"object_getClass", bind(objc, "object_getClass", runtime.m_objectGetClass)},
        {"class_getMethodImplementation",
         bind(objc, "class_getMethodImplementation", runtime.m_getMethod)},
        {"class_respondsToSelector", bind(objc, "class_respondsToSelector", runtime.m_respondsTo)},
        {"objc_retain", bind(objc, "objc_retain", runtime.m_retain)},
        {"objc_release", bind(objc, "objc_release", runtime.m_release)},
        {"objc_autoreleasePoolPush", bind(objc, "objc_autoreleasePoolPush", runtime.m_poolPush)},
        {"objc_autoreleasePoolPop", bind(objc, "objc_autoreleasePoolPop", runtime.m_poolPop)},
    };
    for (const auto& [name, found] : functions) {
        if (!found)
            return Expected<Runtime>::failure(paths.runtime + " has no " + name);
    }
    // The class that a block literal's isa holds when the block lives on the stack.
    runtime.m_stackBlockClass = librarySymbol(system.value(), "_NSConcreteStackBlock");
    if (!runtime.m_stackBlockClass)
        return Expected<Runtime>::failure(paths.system + " has no _NSConcreteStackBlock");
    return runtime;
}

Expected<Message> Runtime::message(Id receiver, const char* selector) const {
    if (!receiver)
        return Expected<Message>::failure(std::string("no object to send ") + selector + " to");
    const Sel sel = m_registerName(selector);
    // For a class receiver this is its metaclass, so class methods such as alloc are found.
    const ClassRef cls = m_objectGetClass(receiver);
    if (!cls || !sel || !m_respondsTo(cls, sel))
        return Expected<Message>::failure(std::string("no method ") + selector);
    return Message{receiver, sel, m_getMethod(cls, sel)};
}

Expected<Id> Runtime::create(ClassRef cls, const char* what) const {
    const Expected<Message> alloc = message(cls, "alloc");
    if (!alloc)
        return Expected<Id>::failure(alloc.error());
    // When alloc gives nil, this message fails with the no-object error.
    const Expected<Message> init = message(send<Id>(alloc.value()), "init");
    if (!init)
        return Expected<Id>::failure(init.error());
    // init consumes the allocated object; nil means it gave it up.
    const Id object = send<Id>(init.value());
    if (!object)
        return Expected<Id>::failure(std::string("could not create ") + what);
    return object;
}

Expected<Id> Runtime::newString(const std::string& text) const {
    const ClassRef cls = getClass("NSString");
    if (!cls)
        return Expected<Id>::failure(std::string("no NSString class"));
    const Expected<Message> alloc = message(cls, "alloc");
    if (!alloc)
        return Expected<Id>::failure(alloc.error());
    const Expected<Message> init = message(send<Id>(alloc.value()), "initWithUTF8String:");
    if (!init)
        return Expected<Id>::failure(init.error());
    // initWithUTF8String: reads a C string, so the text ends at its first NUL byte.
    const Id string = send<Id, const char*>(init.value(), text.c_str());
    if (!string)
        return Expected<Id>::failure(std::string("could not make the text an NSString"));
    return string;
}

std::string Runtime::utf8(Id string) const {
    const Expected<Message> get = message(string, "UTF8String");
    if (!get)
        return {};
    // The returned C string is copied at once; a null pointer gives an empty string.
    const char* text = send<const char*>(get.value());
    return text ? std::string(text) : std::string();
}

std::string Runtime::describe(Id error) const {
    const Expected<Message> get = message(error, "localizedDescription");
    return get ? utf8(send<Id>(get.value())) : std::string();
}

Object::Object(const Runtime& runtime, Id owned) : m_release(runtime.m_release), m_object(owned) {}

Object::Object(Object&& other) noexcept
    : m_release(other.m_release), m_object(std::exchange(other.m_object, nullptr)) {}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        // The held reference is released before the other's is taken; the self check keeps a
        // self-move from releasing the object it would keep.
        reset();
        m_release = other.m_release;
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

void Object::reset() {
    // The slot is cleared before the release, and an empty Object never calls m_release, which a
    // default one leaves null.
    if (const Id object = std::exchange(m_object, nullptr))
        m_release(object);
}

}  // namespace launcher::objc
