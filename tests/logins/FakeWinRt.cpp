/*
 * The fake Windows Runtime behind the layer's entry points and COM calls. The free entry points
 * reach the one live FakeWinRt through a global that its constructor sets. They record each call
 * and answer from the world's script fields. Each FakeComObject's first word points to a fixed
 * table of eleven function pointers: the three IUnknown slots are shared, one or two slots per
 * object kind are filled in, and the rest record the call and return HR_UNEXPECTED. handOut raises
 * reference counts and release lowers them, so allReleased can check that every hand-out was
 * balanced.
 */
#include "tests/logins/FakeWinRt.h"

#include <QString>

#include <cassert>
#include <cstring>

namespace launcher::test {
namespace {

using winrt::GUID;

// Returned wherever an object or factory is asked for an interface it does not give.
constexpr HResult HR_NO_INTERFACE = static_cast<HResult>(0x80004002);

// The constructor asserts this is null before setting it, so only one world is live at a time.
FakeWinRt* g_world = nullptr;

// A table function is called with the address of the FakeComObject that was handed out, so casting
// back yields the object and its world.
FakeComObject& self(void* object) {
    return *static_cast<FakeComObject*>(object);
}

// The text is parsed on each call; a null iid or text that does not parse gives false.
bool isIid(const GUID* iid, std::string_view text) {
    return iid && GUID::parse(text) && *iid == GUID::parse(text).value();
}

// A slot that the code under test must never call.
template <int Slot>
HResult unexpected(void* object) {
    // Records "<name>.slotN", so a test sees which unprovided slot was reached.
    self(object).world->calls.push_back(self(object).name + ".slot" + std::to_string(Slot));
    return HR_UNEXPECTED;
}

HResult queryInterface(void* object, const GUID* iid, void** out) {
    FakeComObject& me = self(object);
    FakeWinRt& world = *me.world;
    world.calls.push_back(me.name + ".QueryInterface");
    *out = nullptr;
    // Only the operation answers, and only for the async-info IID; everything else leaves *out
    // null.
    if (&me != &world.operation || !isIid(iid, winrt::IID_ASYNC_INFO))
        return HR_NO_INTERFACE;
    // A failing script code returns before info is handed out, so info's reference count stays
    // unchanged.
    if (winrt::failed(world.operationScript.queryInterface))
        return world.operationScript.queryInterface;
    *out = world.handOut(world.info);
    return world.operationScript.queryInterface;
}

HResult addRef(void* object) {
    self(object).world->calls.push_back(self(object).name + ".AddRef");
    return ++self(object).references;
}

HResult release(void* object) {
    FakeComObject& me = self(object);
    me.world->calls.push_back(me.name + ".Release");
    // Counted on every call, so extra Releases drive references below zero.
    ++me.releases;
    return --me.references;
}

HResult checkAvailabilityAsync(void* object, void** operation) {
    FakeWinRt& world = *self(object).world;
    world.calls.push_back("statics.CheckAvailabilityAsync");
    ++world.checkAvailabilityCalls;
    *operation = nullptr;
    // On failure *operation stays null and no reference is taken.
    if (!winrt::failed(world.checkAvailability))
        *operation = world.handOut(world.operation);
    return world.checkAvailability;
}

HResult requestVerificationForWindowAsync(void* object, std::uintptr_t window, void* message,
                                          const GUID* iid, void** operation) {
    FakeWinRt& world = *self(object).world;
    world.calls.push_back("interop.RequestVerificationForWindowAsync");
    // Recorded before the script is consulted, so failing requests appear too; iid must not be
    // null.
    world.requests.push_back({window, world.textOf(message), *iid});
    *operation = nullptr;
    if (!winrt::failed(world.requestVerification))
        *operation = world.handOut(world.operation);
    return world.requestVerification;
}

HResult status(void* object, std::int32_t* value) {
    FakeWinRt& world = *self(object).world;
    // Counts failing reads as well.
    ++world.statusReads;
    if (winrt::failed(world.operationScript.statusResult))
        return world.operationScript.statusResult;
    *value = world.nextStatus();
    return world.operationScript.statusResult;
}

HResult close(void* object) {
    self(object).world->calls.push_back("info.Close");
    return 0;
}

HResult getResults(void* object, std::int32_t* value) {
    FakeWinRt& world = *self(object).world;
    world.calls.push_back("operation.GetResults");
    if (!winrt::failed(world.operationScript.getResults))
        *value = world.operationScript.value;
    return world.operationScript.getResults;
}

using Slot = void (*)();
using Table = std::array<Slot, 11>;

template <class F>
Slot slot(F* function) {
    // The entries have different signatures and are stored as one pointer type; the caller through
    // the table supplies the real type.
    return reinterpret_cast<Slot>(function);
}

// Every table begins with IUnknown; the slots a kind does not have answer
// as unexpected.
Table tableWith(int own, Slot method, int own2 = -1, Slot method2 = nullptr) {
    Table table{slot(&queryInterface), slot(&addRef),        slot(&release),
                slot(&unexpected<3>),  slot(&unexpected<4>), slot(&unexpected<5>),
                slot(&unexpected<6>),  slot(&unexpected<7>), slot(&unexpected<8>),
                slot(&unexpected<9>),  slot(&unexpected<10>)};
    // own and own2 must lie in 0 to 10; own2 of -1 means no second method.
    table[static_cast<std::size_t>(own)] = method;
    if (own2 >= 0)
        table[static_cast<std::size_t>(own2)] = method2;
    return table;
}

// Static tables that every object's first word points into.
const Table STATICS_TABLE =
    tableWith(winrt::STATICS_CHECK_AVAILABILITY, slot(&checkAvailabilityAsync));
const Table INTEROP_TABLE =
    tableWith(winrt::INTEROP_REQUEST_FOR_WINDOW, slot(&requestVerificationForWindowAsync));
const Table OPERATION_TABLE = tableWith(winrt::ASYNC_OPERATION_GET_RESULTS, slot(&getResults));
const Table INFO_TABLE =
    tableWith(winrt::ASYNC_INFO_STATUS, slot(&status), winrt::ASYNC_INFO_CLOSE, slot(&close));

HResult createStringEntry(const char16_t* text, std::uint32_t length, void** string) {
    FakeWinRt& world = FakeWinRt::current();
    const std::u16string copy(text, length);
    world.calls.push_back("WindowsCreateString(" + utf8Of(copy) + ")");
    // Both refusals return before a string is made, so *string is not written and stringsCreated
    // does not change.
    if (winrt::failed(world.createString))
        return world.createString;
    if (!world.refusedString.empty() && copy == world.refusedString)
        return launcher::test::HR_UNEXPECTED;
    *string = world.newString(copy);
    return world.createString;
}

HResult deleteStringEntry(void* string) {
    FakeWinRt::current().deleteString(string);
    return 0;
}

HResult getFactoryEntry(void* className, const GUID* iid, void** factory) {
    FakeWinRt& world = FakeWinRt::current();
    world.calls.push_back("RoGetActivationFactory(" + utf8Of(world.textOf(className)) + ")");
    // Every requested IID is recorded, including failing ones; iid must not be null.
    world.factoryIids.push_back(*iid);
    *factory = nullptr;
    if (winrt::failed(world.getFactory))
        return world.getFactory;
    if (isIid(iid, winrt::IID_STATICS))
        *factory = world.handOut(world.statics);
    else if (isIid(iid, winrt::IID_INTEROP))
        *factory = world.handOut(world.interop);
    else
        return HR_NO_INTERFACE;
    return world.getFactory;
}

}  // namespace

std::string utf8Of(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

FakeWinRt::FakeWinRt()
    : statics{STATICS_TABLE.data(), this, "statics"},
      interop{INTEROP_TABLE.data(), this, "interop"},
      operation{OPERATION_TABLE.data(), this, "operation"},
      info{INFO_TABLE.data(), this, "info"} {
    assert(!g_world);
    g_world = this;
}

FakeWinRt::~FakeWinRt() {
    g_world = nullptr;
}

FakeWinRt& FakeWinRt::current() {
    assert(g_world);
    return *g_world;
}

winrt::EntryPoints FakeWinRt::entryPoints() const {
    return {&createStringEntry, &deleteStringEntry, &getFactoryEntry};
}

void FakeWinRt::resetScript() {
    // Only the script is reset; records and reference counts stay.
    createString = getFactory = checkAvailability = requestVerification = 0;
    refusedString.clear();
    operationScript = OperationScript{};
}

bool FakeWinRt::allReleased() const {
    // Hand-outs and Releases that balance leave references at zero.
    for (const FakeComObject* object : {&statics, &interop, &operation, &info}) {
        if (object->references != 0)
            return false;
    }
    return true;
}

std::u16string FakeWinRt::textOf(void* handle) const {
    return handle ? static_cast<FakeString*>(handle)->text : std::u16string(u"(null)");
}

void* FakeWinRt::newString(std::u16string text) {
    ++stringsCreated;
    // Strings stay owned by the world after deletion, so a second delete of a handle finds the
    // deleted flag instead of freed memory.
    m_strings.push_back(std::make_unique<FakeString>(FakeString{std::move(text)}));
    return m_strings.back().get();
}

void FakeWinRt::deleteString(void* handle) {
    if (!handle) {
        calls.push_back("WindowsDeleteString(null)");
        return;
    }
    auto* string = static_cast<FakeString*>(handle);
    if (string->deleted) {
        calls.push_back("WindowsDeleteString(twice)");
        return;
    }
    string->deleted = true;
    ++stringsDeleted;
    calls.push_back("WindowsDeleteString(" + utf8Of(string->text) + ")");
}

void* FakeWinRt::handOut(FakeComObject& object) {
    ++object.references;
    return &object;
}

std::int32_t FakeWinRt::nextStatus() {
    // statuses must not be empty. With {1, 2}, reads give 1, 2, 2, and so on, because the last
    // value is never popped.
    const std::int32_t next = operationScript.statuses.front();
    if (operationScript.statuses.size() > 1)
        operationScript.statuses.pop_front();
    return next;
}

}  // namespace launcher::test
