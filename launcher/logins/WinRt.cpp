/*
 * Turns HRESULTs into log text, parses hyphenated GUID text into the platform's layout, and owns
 * raw interface pointers, runtime strings and asynchronous operations. WinRT keeps a copy of the
 * bound entry points and makes runtime strings and the verifier's activation factory from them,
 * parsing the wanted IID on each factory() call. AsyncOperation::wrap queries IAsyncInfo from an
 * operation, so that status(), result() and close() can poll it and end it with no completion
 * handler. ComPtr releases its reference through method slot RELEASE; HString deletes its handle
 * with the entry point it was made with.
 */
#include "launcher/logins/WinRt.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace launcher::winrt {

std::string failureText(std::string_view call, HResult hr) {
    std::array<char, 16> digits{};
    // The value is printed unsigned, so a negative HRESULT such as -1 gives "ffffffff"; eight
    // digits and the terminator fit in the 16 characters.
    std::snprintf(digits.data(), digits.size(), "%08x", static_cast<std::uint32_t>(hr));
    std::string text(call);
    text += " failed (0x";
    text += digits.data();
    text += ')';
    return text;
}

Result<GUID> GUID::parse(std::string_view text) {
    // 32 digits in groups of 8-4-4-4-12, read two at a time: no pair
    // straddles a hyphen.
    constexpr std::size_t LENGTH = 36;
    std::array<std::uint8_t, 16> bytes{};
    // The length is checked first: when it is wrong, the loop never runs, so no position past a
    // short text is read.
    bool valid = text.size() == LENGTH;
    std::size_t at = 0;
    for (std::size_t i = 0; valid && i < bytes.size(); ++i) {
        // Hyphens sit at positions 8, 13, 18 and 23; each is checked and stepped over before the
        // pair after it, so byte 4, for example, is read from positions 9 and 10.
        if (at == 8 || at == 13 || at == 18 || at == 23)
            valid = text[at++] == '-';
        const char* const pair = text.data() + at;
        const auto [end, error] = std::from_chars(pair, pair + 2, bytes[i], 16);
        // The end must be two characters on, so a pair with one hex digit followed by something
        // else fails; two hex digits never exceed the range of a byte.
        valid = valid && error == std::errc() && end == pair + 2;
        at += 2;
    }
    if (!valid)
        return Result<GUID>::failure({"not a GUID: \"" + std::string(text.substr(0, 64)) + '"'});

    // The 16 bytes are the number in text order; the three integers take
    // their value from the first 8 of them.
    GUID guid{};
    // For text beginning "12345678-9abc-def0", Data1 is 0x12345678, Data2 is 0x9abc and Data3 is
    // 0xdef0; Data4 copies bytes 8 to 15 unchanged.
    guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
                 static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

void _release(void* object) {
    if (object)
        _call<>(object, RELEASE);
}

ComPtr::ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

ComPtr& ComPtr::operator=(ComPtr&& other) noexcept {
    // Without this guard a self-move would release the object and then take back only the cleared
    // null.
    if (this != &other) {
        reset();
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

void ComPtr::reset() {
    // The pointer is cleared before Release runs, so this ComPtr never holds an object it no
    // longer owns.
    _release(std::exchange(m_object, nullptr));
}

HString::HString(HString&& other) noexcept
    : m_handle(other.m_handle), m_delete(std::exchange(other.m_delete, nullptr)) {}

HString::~HString() {
    // The result of WindowsDeleteString is not looked at.
    if (m_delete)
        m_delete(m_handle);
}

Result<HString> WinRT::hstring(std::u16string_view text) const {
    void* handle = nullptr;
    const HResult hr =
        m_entryPoints.create_string(text.data(), static_cast<std::uint32_t>(text.size()), &handle);
    if (failed(hr))
        return Result<HString>::failure({"WindowsCreateString failed"});
    return HString(handle, m_entryPoints);
}

Result<ComPtr> WinRT::factory(std::string_view iid) const {
    Result<HString> name = hstring(CLASS_NAME);
    if (!name)
        return Result<ComPtr>::failure(name.error());
    // `name` is deleted when this returns, whatever happens below.
    const Result<GUID> guid = GUID::parse(iid);
    if (!guid)
        return Result<ComPtr>::failure(guid.error());
    void* factory = nullptr;
    // The GUID is given by address; `guid` stays alive for the whole call.
    const HResult hr = m_entryPoints.get_factory(name.value().get(), &guid.value(), &factory);
    if (failed(hr))
        return Result<ComPtr>::failure({failureText("RoGetActivationFactory", hr)});
    return ComPtr(factory);
}

Result<AsyncOperation> AsyncOperation::wrap(ComPtr operation) {
    const Result<GUID> iid = GUID::parse(IID_ASYNC_INFO);
    if (!iid)
        return Result<AsyncOperation>::failure(iid.error());
    // A call that succeeded without handing out an object is treated like a
    // refusal, so that nothing is ever called through a null pointer.
    void* info = nullptr;
    // A null operation skips the query, leaves `info` null and so ends in the same failure.
    if (operation &&
        failed(_call<const GUID*, void**>(operation.get(), QUERY_INTERFACE, &iid.value(), &info)))
        info = nullptr;
    if (!info)
        return Result<AsyncOperation>::failure({"no IAsyncInfo"});  // `operation` is released
    return AsyncOperation(std::move(operation), ComPtr(info));
}

std::int32_t AsyncOperation::status() const {
    std::int32_t status = -1;
    // The HRESULT is ignored; a call that fails without writing leaves -1.
    _call<std::int32_t*>(m_info.get(), ASYNC_INFO_STATUS, &status);
    return status;
}

std::optional<std::int32_t> AsyncOperation::result() const {
    std::int32_t value = -1;
    const HResult hr = _call<std::int32_t*>(m_operation.get(), ASYNC_OPERATION_GET_RESULTS, &value);
    if (failed(hr))
        return std::nullopt;
    return value;
}

void AsyncOperation::close() {
    // A moved-from or already closed operation holds neither pointer and returns here.
    if (!m_info && !m_operation)
        return;
    _call<>(m_info.get(), ASYNC_INFO_CLOSE);
    m_info.reset();
    m_operation.reset();
}

}  // namespace launcher::winrt
