#pragma once

// The Windows Runtime without a language projection: runtime strings, the
// activation factory of the user-consent verifier, interface methods called
// by their slot in the object's method table, and asynchronous operations
// whose status is polled (no completion handler, so no system thread ever
// calls into the launcher). Qt-free, so that it builds with MinGW as well;
// nothing here touches the system until a WinRT is made from entry points.

#include "launcher/globals/Expected.h"
#include "launcher/platform/ComTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace launcher::winrt {

inline bool failed(HResult hr) {
    return hr < 0;
}

// "<call> failed (0x8000ffff)": the HRESULT unsigned, 8 lower-case digits.
std::string failureText(std::string_view call, HResult hr);

inline constexpr std::u16string_view CLASS_NAME =
    u"Windows.Security.Credentials.UI.UserConsentVerifier";

// Interface IIDs, kept as text and parsed at every use.
inline constexpr std::string_view IID_STATICS = "af4f3f91-564c-4ddc-b8b5-973447627c65";
inline constexpr std::string_view IID_INTEROP = "39e050c3-4e74-441a-8dc0-b81104df949c";
inline constexpr std::string_view IID_ASYNC_INFO = "00000036-0000-0000-c000-000000000046";
inline constexpr std::string_view IID_ASYNC_VERIFICATION = "fd596ffd-2318-558f-9dbe-d21df43764a5";

// Method slots: IUnknown takes 0 to 2 and IInspectable 3 to 5.
inline constexpr int QUERY_INTERFACE = 0;
inline constexpr int RELEASE = 2;
inline constexpr int STATICS_CHECK_AVAILABILITY = 6;
inline constexpr int INTEROP_REQUEST_FOR_WINDOW = 6;
inline constexpr int ASYNC_INFO_STATUS = 7;
inline constexpr int ASYNC_OPERATION_GET_RESULTS = 8;
inline constexpr int ASYNC_INFO_CLOSE = 10;

// Asynchronous states; cancelled and error have no name and count as neither.
inline constexpr std::int32_t ASYNC_STARTED = 0;
inline constexpr std::int32_t ASYNC_COMPLETED = 1;

inline constexpr std::int32_t AVAILABLE = 0;
inline constexpr std::int32_t VERIFIED = 0;

inline const std::map<std::int32_t, std::string_view> AVAILABILITY_NAMES{
    {0, "available"},
    {1, "no Windows Hello device"},
    {2, "Windows Hello not set up for this user"},
    {3, "disabled by policy"},
    {4, "device busy"},
};

inline const std::map<std::int32_t, std::string_view> RESULT_NAMES{
    {0, "verified"},    {1, "no device"},         {2, "not set up"}, {3, "disabled by policy"},
    {4, "device busy"}, {5, "too many attempts"}, {6, "cancelled"},
};

inline constexpr int POLL_MS = 100;
inline constexpr int AVAILABILITY_TIMEOUT_MS = 2000;

// The platform's GUID: 16 bytes, the three integers in the machine's order.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    // The hyphenated 8-4-4-4-12 form, hexadecimal digits of either case.
    static Result<GUID> parse(std::string_view text);

    friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16 && std::is_standard_layout_v<GUID>);

// Calls the method in position `slot` of `object`'s method table with
// `object` and `args`, typed as the method declares them (spelt out by the
// caller: _call<void**>(statics, 6, &operation)). The HRESULT is not tested.
template <class... Args>
HResult _call(void* object, int slot, std::type_identity_t<Args>... args) {
    using Slot = void (*)();
    using Method = HResult(VELMORA_COM_CALL*)(void*, Args...);
    const Slot* table = *static_cast<const Slot* const*>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// Release on a live interface pointer; null is left alone.
void _release(void* object);

// One owned reference to an interface pointer.
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(void* owned) : m_object(owned) {}
    ComPtr(ComPtr&& other) noexcept;
    ComPtr& operator=(ComPtr&& other) noexcept;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    void* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset();

private:
    void* m_object = nullptr;
};

// A runtime string, deleted with the entry point that made it.
class HString {
public:
    HString(void* handle, const EntryPoints& entryPoints)
        : m_handle(handle), m_delete(entryPoints.delete_string) {}
    HString(HString&& other) noexcept;
    HString& operator=(HString&&) = delete;
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString();

    void* get() const { return m_handle; }

private:
    void* m_handle;
    HResult(VELMORA_COM_CALL* m_delete)(void*);
};

// The holder of the bound entry points.
class WinRT {
public:
    explicit WinRT(const EntryPoints& entryPoints) : m_entryPoints(entryPoints) {}

    // A new runtime string; a character outside the Basic Multilingual
    // Plane counts two code units.
    Result<HString> hstring(std::u16string_view text) const;
    // The activation factory of CLASS_NAME as interface `iid`; the
    // class-name string is deleted before this returns, also on failure.
    Result<ComPtr> factory(std::string_view iid) const;

private:
    EntryPoints m_entryPoints;
};

// An asynchronous operation with an enumeration result, as its operation
// interface and as IAsyncInfo, one reference each.
class AsyncOperation {
public:
    // Takes over the caller's reference; when the object has no IAsyncInfo
    // the operation is released here and "no IAsyncInfo" is the error.
    static Result<AsyncOperation> wrap(ComPtr operation);

    AsyncOperation(AsyncOperation&& other) noexcept = default;
    AsyncOperation& operator=(AsyncOperation&&) = delete;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;
    ~AsyncOperation() { close(); }

    // ASYNC_STARTED, ASYNC_COMPLETED, another state, or -1 when the read fails.
    std::int32_t status() const;
    // The value of a completed operation; none when GetResults fails.
    std::optional<std::int32_t> result() const;
    // Close, then release IAsyncInfo, then the operation. Only the first
    // call does anything.
    void close();

private:
    AsyncOperation(ComPtr operation, ComPtr info)
        : m_operation(std::move(operation)), m_info(std::move(info)) {}

    ComPtr m_operation;
    ComPtr m_info;
};

}  // namespace launcher::winrt
