// The WinRT access layer against the system's own combase (wine64 here):
// the entry points bound by name, our GUIDs against the platform's, a
// runtime string outside the Basic Multilingual Plane, and the activation
// factory of the user-consent verifier.
#include "launcher/logins/WinRt.h"
#include "launcher/platform/Combase.h"

#include <gtest/gtest.h>
#include <windows.h>
// The platform's own IAsyncInfo, to compare our parse with.
#include <asyncinfo.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

namespace winrt = launcher::winrt;

namespace {

// How the system itself reads a runtime string back.
using GetRawBuffer = const wchar_t*(WINAPI*)(void* string, UINT32* length);

// Looks the function up in combase without loading it, so it gives null unless combase is already
// loaded. The test calls bound() first for that reason. The cast goes through void (*)() to turn
// the FARPROC into the typed pointer.
GetRawBuffer rawBufferFunction() {
    const HMODULE combase = GetModuleHandleW(L"combase.dll");
    return combase ? reinterpret_cast<GetRawBuffer>(reinterpret_cast<void (*)()>(
                         GetProcAddress(combase, "WindowsGetStringRawBuffer")))
                   : nullptr;
}

// A failed bind is recorded, but the test goes on with empty entry points, so later calls fail
// through their own results.
winrt::WinRT bound() {
    const winrt::Result<winrt::EntryPoints> entryPoints = launcher::platform::bindCombase();
    if (!entryPoints)
        ADD_FAILURE() << entryPoints.error().message;
    return winrt::WinRT(entryPoints ? entryPoints.value() : winrt::EntryPoints{});
}

// COM on this thread as the GUI thread has it (Qt initialises it there).
class ComApartment {
public:
    // Gives the thread a single-threaded apartment, as the GUI thread has.
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    // Only a call that succeeded, S_FALSE included, is balanced with CoUninitialize.
    ~ComApartment() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace

TEST(WinRtUnderWindows, BindsTheThreeEntryPointsByName) {
    const winrt::Result<winrt::EntryPoints> entryPoints = launcher::platform::bindCombase();
    ASSERT_TRUE(entryPoints) << entryPoints.error().message;
    EXPECT_NE(entryPoints.value().create_string, nullptr);
    EXPECT_NE(entryPoints.value().delete_string, nullptr);
    EXPECT_NE(entryPoints.value().get_factory, nullptr);
}

TEST(WinRtUnderWindows, OurGuidsHaveThePlatformsBytes) {
    const struct {
        std::string_view text;
        ::GUID platform;
    } table[] = {
        {winrt::IID_ASYNC_INFO, __uuidof(IAsyncInfo)},
        {winrt::IID_STATICS,
         {0xaf4f3f91, 0x564c, 0x4ddc, {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}}},
        {winrt::IID_INTEROP,
         {0x39e050c3, 0x4e74, 0x441a, {0x8d, 0xc0, 0xb8, 0x11, 0x04, 0xdf, 0x94, 0x9c}}},
        {winrt::IID_ASYNC_VERIFICATION,
         {0xfd596ffd, 0x2318, 0x558f, {0x9d, 0xbe, 0xd2, 0x1d, 0xf4, 0x37, 0x64, 0xa5}}},
    };
    // memcmp below compares whole GUIDs only because both types have the same size.
    static_assert(sizeof(::GUID) == sizeof(winrt::GUID));
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.text));
        const winrt::Result<winrt::GUID> ours = winrt::GUID::parse(row.text);
        ASSERT_TRUE(ours);
        EXPECT_EQ(0, std::memcmp(&ours.value(), &row.platform, sizeof(::GUID)));
    }
}

TEST(WinRtUnderWindows, ARuntimeStringKeepsACharacterOutsideTheBasicPlane) {
    const winrt::WinRT api = bound();
    // The emoji is one code point stored as a surrogate pair. "Log in as " has 10 units, the pair
    // 2, then the blank, "b" and "é" one each: 15.
    const std::u16string text = u"Log in as \U0001F600 b\u00e9";
    const winrt::Result<winrt::HString> string = api.hstring(text);
    ASSERT_TRUE(string) << string.error().message;
    const GetRawBuffer rawBuffer = rawBufferFunction();
    ASSERT_NE(rawBuffer, nullptr);
    UINT32 length = 0;
    const wchar_t* buffer = rawBuffer(string.value().get(), &length);
    ASSERT_EQ(length, text.size());
    EXPECT_EQ(length, 15u);  // the pair counts two
    EXPECT_EQ(0, std::memcmp(buffer, text.data(), text.size() * sizeof(char16_t)));
}

// Under wine the class may be missing. A missing factory is then accepted, but only with a message
// of the form "RoGetActivationFactory failed (0x" followed by eight lowercase hex digits and ")".
// What the system gave is printed.
TEST(WinRtUnderWindows, TheFactoryIsGivenOrFailsWithTheMessageForm) {
    const ComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.result()));
    const winrt::WinRT api = bound();
    for (const std::string_view iid : {winrt::IID_STATICS, winrt::IID_INTEROP}) {
        const winrt::Result<winrt::ComPtr> factory = api.factory(iid);
        if (!factory) {
            std::cout << iid << ": " << factory.error().message << '\n';
            EXPECT_TRUE(
                std::regex_match(factory.error().message,
                                 std::regex(R"(RoGetActivationFactory failed \(0x[0-9a-f]{8}\))")))
                << factory.error().message;
            continue;
        }
        ASSERT_NE(factory.value().get(), nullptr);
        if (iid != winrt::IID_STATICS)
            continue;
        // A system that has the class answers the availability as well.
        void* raw = nullptr;
        // The availability call is made through the vtable slot STATICS_CHECK_AVAILABILITY. Its
        // out pointer is owned by a ComPtr before hr is checked, so any object it returns is
        // released either way.
        const winrt::HResult hr =
            winrt::_call<void**>(factory.value().get(), winrt::STATICS_CHECK_AVAILABILITY, &raw);
        winrt::ComPtr operation(raw);
        if (winrt::failed(hr)) {
            std::cout << winrt::failureText("CheckAvailabilityAsync", hr) << '\n';
            continue;
        }
        winrt::Result<winrt::AsyncOperation> wrapped =
            winrt::AsyncOperation::wrap(std::move(operation));
        ASSERT_TRUE(wrapped) << wrapped.error().message;
        winrt::AsyncOperation availability = std::move(wrapped).value();
        // Waits at most 100 steps of 20 ms, about 2 s, for the operation to leave the started
        // state.
        for (int step = 0; step < 100 && availability.status() == winrt::ASYNC_STARTED; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int32_t status = availability.status();
        std::cout << "availability status " << status;
        if (status == winrt::ASYNC_COMPLETED) {
            const std::optional<std::int32_t> value = availability.result();
            ASSERT_TRUE(value.has_value());
            std::cout << ", value " << *value;
        }
        std::cout << '\n';
        // The operation is closed whatever status it reached.
        availability.close();
    }
}
