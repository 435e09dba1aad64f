/*
 * Implements, in plain C++, the Objective-C runtime entry points, the block copy and release
 * calls, and four classes that the launcher's macOS login code calls, so that code can run in the
 * tests. A class is a FakeClass whose map ties selector names to ordinary functions, each taking
 * the receiver and the selector first. Objects are reference-counted and registered by serial in
 * g_live. evaluatePolicy keeps a heap copy of its reply block until a test fires it through reply.
 * The fakeobjc functions script answers and report what the fake saw and what is still alive.
 * Shared state is guarded by one recursive mutex, apart from atomic counters and the per-thread
 * autorelease pools.
 */
#include "tests/logins/fakeobjc/FakeObjc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

// The runtime's BOOL as the platform has it.
#if defined(__aarch64__) || defined(__arm64__)
using FakeBool = bool;
#else
using FakeBool = signed char;
#endif

using Imp = void (*)();

namespace {

struct FakeClass {
    FakeClass* isa;  // first word: the metaclass (a metaclass points to itself)
    std::string name;
    // Keyed by selector name. Class methods such as alloc live in the metaclass's map, and
    // instance methods live in the class's map.
    std::map<std::string, Imp> methods;
};

// Every fake object: its first word is its class.
struct FakeObject {
    explicit FakeObject(FakeClass* cls, std::string value = {})
        : isa(cls), text(std::move(value)) {}

    FakeClass* isa;
    // Starts at one, the reference that alloc hands to its caller. The count is atomic and changes
    // without the lock, because a reply's pool releases objects on the replying thread.
    std::atomic<int> references{1};
    // Set by newObject from g_nextSerial and used as the key in g_live. It stays zero only for the
    // shared application, which is never registered.
    int serial = 0;
    std::string text;  // NSString: the text; NSError: the description
};

// The blocks ABI, as the system's blocks runtime reads it.
struct Descriptor {
    unsigned long reserved;
    // size covers the whole block with its captured values, and _Block_copy copies that many
    // bytes.
    unsigned long size;
    void (*copy)(void*, const void*);
    void (*dispose)(const void*);
};
struct Block {
    void* isa;
    int flags;
    int reserved;
    // Takes the block itself first and then the block's own arguments; reply casts it to the reply
    // block's signature.
    Imp invoke;
    const Descriptor* descriptor;
};
constexpr int HAS_COPY_DISPOSE = 1 << 25;

struct Evaluation {
    // Holds the context's serial, not a pointer or a retain. contextAlive and contextReferences
    // look it up in g_live, so a freed context reads as gone and is never touched.
    int contextSerial;
    long policy;
    std::string reason;
    void* block;  // our copy, until the reply
};

struct PolicyScript {
    // An unscripted policy uses these defaults: the answer is true and there is no error.
    bool answer = true;
    std::optional<std::string> errorDescription;
};

// Recursive because _Block_copy runs a block's copy helper with the lock held, and that helper can
// call back into functions here that take the lock again.
std::recursive_mutex g_mutex;
FakeClass g_contextMeta{&g_contextMeta, "LAContext", {}};
FakeClass g_context{&g_contextMeta, "LAContext", {}};
FakeClass g_stringMeta{&g_stringMeta, "NSString", {}};
FakeClass g_string{&g_stringMeta, "NSString", {}};
FakeClass g_errorMeta{&g_errorMeta, "NSError", {}};
FakeClass g_error{&g_errorMeta, "NSError", {}};
FakeClass g_applicationMeta{&g_applicationMeta, "NSApplication", {}};
FakeClass g_application{&g_applicationMeta, "NSApplication", {}};
// Static and left out of g_live. objc_release ignores it, so it is never deleted and liveObjects
// never counts it.
FakeObject g_sharedApplication(&g_application);

// Interns selector names, so a given name always maps to the same pointer. Set nodes do not move,
// so each c_str stays valid.
std::set<std::string> g_selectors;
std::map<int, FakeObject*> g_live;  // by serial
int g_nextSerial = 1;
std::map<long, PolicyScript> g_policies;
std::map<long, int> g_canEvaluateCalls;
bool g_initFails = false;
std::vector<Evaluation> g_evaluations;
std::vector<std::string> g_applicationCalls;
// Counts references to heap block copies, keyed by address; stack and global blocks are not
// counted.
std::map<const void*, int> g_blockReferences;
std::atomic<int> g_autoreleasedWithoutPool{0};
std::atomic<bool> g_lastReplyOnAnotherThread{false};

// Per-thread autorelease state: the objects waiting to be released and, for each open pool, how
// many entries that list held when the pool was pushed.
thread_local std::vector<FakeObject*> t_autoreleased;
thread_local std::vector<std::size_t> t_pools;

FakeObject* newObject(FakeClass* cls, std::string text = {}) {
    const std::lock_guard lock(g_mutex);
    auto* object = new FakeObject(cls, std::move(text));
    object->serial = g_nextSerial++;
    g_live[object->serial] = object;
    return object;
}

// With no pool open, the object is only counted and never released, which would be a leak on a
// real system. Otherwise the next pool pop releases it.
FakeObject* autorelease(FakeObject* object) {
    if (t_pools.empty())
        ++g_autoreleasedWithoutPool;
    else
        t_autoreleased.push_back(object);
    return object;
}

FakeObject* self(void* object) {
    return static_cast<FakeObject*>(object);
}

// Serves as the implementation of any unknown selector, so calling a method a test removed aborts
// with a message instead of jumping through a null pointer.
[[noreturn]] void missingMethod() {
    std::fputs("fakeobjc: a method that the receiver does not answer was called\n", stderr);
    std::abort();
}

}  // namespace

extern "C" {

// Only their addresses matter: _Block_copy and _Block_release tell stack blocks from heap copies
// by comparing a block's isa with them.
void* _NSConcreteStackBlock[32];
void* _NSConcreteMallocBlock[32];

// Searches only the class objects, never the metaclasses; an unknown name gives null.
void* objc_getClass(const char* name) {
    for (FakeClass* cls : {&g_context, &g_string, &g_error, &g_application}) {
        if (cls->name == name)
            return cls;
    }
    return nullptr;
}

void* sel_registerName(const char* name) {
    const std::lock_guard lock(g_mutex);
    // The interned string itself is the selector, so the lookups below read it as a C string.
    return const_cast<char*>(g_selectors.insert(name).first->c_str());
}

void* object_getClass(void* object) {
    return object ? *static_cast<FakeClass**>(object) : nullptr;
}

FakeBool class_respondsToSelector(void* cls, void* selector) {
    const std::lock_guard lock(g_mutex);
    // Looks the selector up by its text in the given class's own map only, so asking about alloc
    // needs the metaclass.
    return static_cast<FakeClass*>(cls)->methods.count(static_cast<const char*>(selector)) != 0;
}

Imp class_getMethodImplementation(void* cls, void* selector) {
    const std::lock_guard lock(g_mutex);
    const auto& methods = static_cast<FakeClass*>(cls)->methods;
    const auto found = methods.find(static_cast<const char*>(selector));
    return found != methods.end() ? found->second : reinterpret_cast<Imp>(&missingMethod);
}

void* objc_retain(void* object) {
    if (object)
        ++self(object)->references;
    return object;
}

void objc_release(void* object) {
    if (!object || object == &g_sharedApplication)
        return;
    // The count is decremented without the lock. Only the last release takes the lock, to
    // unregister the object and free it.
    if (--self(object)->references == 0) {
        const std::lock_guard lock(g_mutex);
        g_live.erase(self(object)->serial);
        delete self(object);
    }
}

void* objc_autoreleasePoolPush() {
    // The token is the new pool depth, counted from one: the first pool pushed on a thread returns
    // 1.
    t_pools.push_back(t_autoreleased.size());
    return reinterpret_cast<void*>(t_pools.size());
}

void objc_autoreleasePoolPop(void* pool) {
    const auto depth = reinterpret_cast<std::size_t>(pool);
    // Pops the pool named by the token together with any inner pools still open, releasing the
    // newest objects first. Example: a push gives 1 with mark 0, A is autoreleased, a push gives 2
    // with mark 1, and B is autoreleased; popping 1 releases B, then A, and leaves no pool open.
    while (t_pools.size() >= depth && !t_pools.empty()) {
        const std::size_t mark = t_pools.back();
        t_pools.pop_back();
        while (t_autoreleased.size() > mark) {
            FakeObject* object = t_autoreleased.back();
            t_autoreleased.pop_back();
            objc_release(object);
        }
    }
}

void* _Block_copy(const void* source) {
    const auto* block = static_cast<const Block*>(source);
    const std::lock_guard lock(g_mutex);
    // A heap copy is shared rather than copied again, so the same pointer comes back with one more
    // reference.
    if (block->isa == _NSConcreteMallocBlock) {
        ++g_blockReferences[source];
        return const_cast<void*>(source);
    }
    // Blocks with any other isa, global ones among them, come back as they are and are never
    // counted or freed.
    if (block->isa != _NSConcreteStackBlock)
        return const_cast<void*>(source);
    // A stack block moves to the heap whole and is marked as a heap block with one reference. The
    // copy helper runs afterwards, if the flags say the block has one.
    void* copy = std::malloc(block->descriptor->size);
    std::memcpy(copy, block, block->descriptor->size);
    static_cast<Block*>(copy)->isa = _NSConcreteMallocBlock;
    g_blockReferences[copy] = 1;
    if (block->flags & HAS_COPY_DISPOSE)
        block->descriptor->copy(copy, block);
    return copy;
}

void _Block_release(const void* source) {
    const auto* block = static_cast<const Block*>(source);
    {
        const std::lock_guard lock(g_mutex);
        // Stack and global blocks are left alone. A heap copy is freed only when its count reaches
        // zero.
        if (block->isa != _NSConcreteMallocBlock || --g_blockReferences[source] > 0)
            return;
        g_blockReferences.erase(source);
    }
    // The dispose helper runs after the lock is dropped, because it can release captured objects,
    // a context among them.
    if (block->flags & HAS_COPY_DISPOSE)
        block->descriptor->dispose(block);
    std::free(const_cast<void*>(source));
}

}  // extern "C"

namespace {

// The methods of the fake classes.
void* contextAlloc(void*, void*) {
    // alloc is a class method: the object comes back with one reference and is registered in
    // g_live.
    return newObject(&g_context);
}

void* contextInit(void* object, void*) {
    bool fails = false;
    {
        const std::lock_guard lock(g_mutex);
        fails = g_initFails;
    }
    // A failing init releases the allocated object's reference and answers nil.
    if (fails) {
        objc_release(object);
        return nullptr;
    }
    return object;
}

FakeBool canEvaluatePolicy(void*, void*, long policy, void** error) {
    PolicyScript script;
    {
        const std::lock_guard lock(g_mutex);
        // Counted on every call, including for a policy the test never scripted.
        ++g_canEvaluateCalls[policy];
        if (const auto found = g_policies.find(policy); found != g_policies.end())
            script = found->second;
    }
    // An error object is made only when the answer is no, a description was scripted and the
    // caller gave a place to put it. The object is autoreleased, so the caller does not own it.
    if (!script.answer && script.errorDescription && error)
        *error = autorelease(newObject(&g_error, *script.errorDescription));
    return script.answer;
}

void evaluatePolicy(void* context, void*, long policy, void* reason, void* reply) {
    // The caller's block may live on its stack, so it is copied to the heap before the call
    // returns. That copy is what reply invokes and releases.
    void* copy = _Block_copy(reply);
    const std::lock_guard lock(g_mutex);
    g_evaluations.push_back(
        {self(context)->serial, policy, reason ? self(reason)->text : "", copy});
}

void* stringAlloc(void*, void*) {
    return newObject(&g_string);
}

void* stringInit(void* object, void*, const char* text) {
    // A nil text makes init fail and releases the allocated string.
    if (!text) {
        objc_release(object);
        return nullptr;
    }
    self(object)->text = text;
    return object;
}

const char* stringUtf8(void* object, void*) {
    // The pointer stays valid only as long as the string object is alive.
    return self(object)->text.c_str();
}

void* errorDescription(void* object, void*) {
    // Makes a new NSString on each call and autoreleases it, so it belongs to the current pool.
    return autorelease(newObject(&g_string, self(object)->text));
}

void* sharedApplication(void*, void*) {
    return &g_sharedApplication;
}

FakeBool setActivationPolicy(void*, void*, long policy) {
    const std::lock_guard lock(g_mutex);
    g_applicationCalls.push_back("setActivationPolicy:" + std::to_string(policy));
    return true;
}

void activateIgnoringOtherApps(void*, void*, FakeBool flag) {
    const std::lock_guard lock(g_mutex);
    g_applicationCalls.push_back("activateIgnoringOtherApps:" + std::to_string(int(flag)));
}

template <class F>
Imp imp(F* function) {
    return reinterpret_cast<Imp>(function);
}

// The method tables, as the library has them when it is loaded.
void fillMethodTables() {
    // Assigns whole maps, so calling this again, as reset does, brings back any method that
    // removeMethod took out.
    g_contextMeta.methods = {{"alloc", imp(&contextAlloc)}};
    g_context.methods = {{"init", imp(&contextInit)},
                         {"canEvaluatePolicy:error:", imp(&canEvaluatePolicy)},
                         {"evaluatePolicy:localizedReason:reply:", imp(&evaluatePolicy)}};
    g_stringMeta.methods = {{"alloc", imp(&stringAlloc)}};
    g_string.methods = {{"initWithUTF8String:", imp(&stringInit)},
                        {"UTF8String", imp(&stringUtf8)}};
    g_error.methods = {{"localizedDescription", imp(&errorDescription)}};
    g_applicationMeta.methods = {{"sharedApplication", imp(&sharedApplication)}};
    g_application.methods = {{"setActivationPolicy:", imp(&setActivationPolicy)},
                             {"activateIgnoringOtherApps:", imp(&activateIgnoringOtherApps)}};
}

// Fills the tables during the library's static initialisation. The FakeClass globals are defined
// earlier in this file, so they are already constructed by then.
[[maybe_unused]] const bool g_methodsReady = [] {
    fillMethodTables();
    return true;
}();

}  // namespace

namespace fakeobjc {

void scriptCanEvaluate(long policy, bool answer, std::optional<std::string> errorDescription) {
    const std::lock_guard lock(g_mutex);
    g_policies[policy] = {answer, std::move(errorDescription)};
}

void scriptInitFails(bool fails) {
    const std::lock_guard lock(g_mutex);
    g_initFails = fails;
}

void removeMethod(const std::string& className, const std::string& selector, bool classMethod) {
    // A class method is removed from the metaclass, which is reached through the class's isa.
    auto* cls = static_cast<FakeClass*>(objc_getClass(className.c_str()));
    const std::lock_guard lock(g_mutex);
    (classMethod ? cls->isa : cls)->methods.erase(selector);
}

int canEvaluateCalls(long policy) {
    const std::lock_guard lock(g_mutex);
    // operator[] answers 0 for a policy that was never asked about.
    return g_canEvaluateCalls[policy];
}

int evaluations() {
    const std::lock_guard lock(g_mutex);
    return static_cast<int>(g_evaluations.size());
}

long evaluationPolicy(int evaluation) {
    const std::lock_guard lock(g_mutex);
    // at() throws std::out_of_range for an evaluation index that was never recorded.
    return g_evaluations.at(static_cast<std::size_t>(evaluation)).policy;
}

std::string evaluationReason(int evaluation) {
    const std::lock_guard lock(g_mutex);
    return g_evaluations.at(static_cast<std::size_t>(evaluation)).reason;
}

bool contextAlive(int evaluation) {
    const std::lock_guard lock(g_mutex);
    return g_live.count(g_evaluations.at(static_cast<std::size_t>(evaluation)).contextSerial) != 0;
}

int contextReferences(int evaluation) {
    const std::lock_guard lock(g_mutex);
    const auto found =
        g_live.find(g_evaluations.at(static_cast<std::size_t>(evaluation)).contextSerial);
    // Gives zero once the context has been freed.
    return found != g_live.end() ? found->second->references.load() : 0;
}

void reply(int evaluation, bool success, std::optional<std::string> errorDescription, int times) {
    void* block = nullptr;
    {
        const std::lock_guard lock(g_mutex);
        // Taking the block and leaving null in its place means a second reply to the same
        // evaluation returns without calling anything.
        block =
            std::exchange(g_evaluations.at(static_cast<std::size_t>(evaluation)).block, nullptr);
    }
    if (!block)
        return;
    const std::thread::id asking = std::this_thread::get_id();
    // The thread captures by reference, which works only because join below waits for it to
    // finish.
    std::thread replier([&] {
        using Invoke = void (*)(void*, FakeBool, void*);
        const auto invoke = reinterpret_cast<Invoke>(static_cast<Block*>(block)->invoke);
        for (int i = 0; i < times; ++i) {
            // Each call gets its own pool, so the error made for that call is released as soon as
            // the block returns.
            void* const pool = objc_autoreleasePoolPush();
            void* const error =
                errorDescription ? autorelease(newObject(&g_error, *errorDescription)) : nullptr;
            invoke(block, success, error);
            objc_autoreleasePoolPop(pool);
        }
        // Released once, after all the calls. For a block that captured the context, this release
        // can be what frees the context.
        _Block_release(block);
        g_lastReplyOnAnotherThread = std::this_thread::get_id() != asking;
    });
    replier.join();
}

bool lastReplyOnAnotherThread() {
    return g_lastReplyOnAnotherThread;
}

int liveObjects(const std::string& className) {
    const std::lock_guard lock(g_mutex);
    int count = 0;
    // Counts by class name, so NSString objects made by init and by localizedDescription both
    // count.
    for (const auto& [serial, object] : g_live)
        count += object->isa->name == className;
    return count;
}

int autoreleasedWithoutPool() {
    return g_autoreleasedWithoutPool;
}

std::vector<std::string> applicationCalls() {
    const std::lock_guard lock(g_mutex);
    return g_applicationCalls;
}

void reset() {
    std::vector<void*> owed;
    {
        // Collects the blocks still owed while holding the lock, so no evaluation's block is
        // released twice.
        const std::lock_guard lock(g_mutex);
        for (Evaluation& evaluation : g_evaluations) {
            if (evaluation.block)
                owed.push_back(std::exchange(evaluation.block, nullptr));
        }
    }
    // Outside the lock: a release runs the block's dispose, which calls back.
    for (void* block : owed)
        _Block_release(block);
    const std::lock_guard lock(g_mutex);
    // Objects still alive, interned selectors and block counts are kept. Only the scripts, the
    // records and the method tables go back to their first state.
    fillMethodTables();
    g_policies.clear();
    g_canEvaluateCalls.clear();
    g_initFails = false;
    g_evaluations.clear();
    g_applicationCalls.clear();
    g_autoreleasedWithoutPool = 0;
    g_lastReplyOnAnotherThread = false;
}

}  // namespace fakeobjc
