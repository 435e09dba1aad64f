#pragma once

// A fake Windows Runtime for the WinRT access layer and WindowsHello: fake
// entry points of combase and fake COM objects, C++ structs whose first word
// points to a table of functions. Every call is recorded; the answers
// (HRESULTs, states, values) come from the world's script.

#include "launcher/logins/WinRt.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace launcher::test {

using winrt::HResult;

inline constexpr HResult HR_UNEXPECTED = static_cast<HResult>(0x8000FFFF);
inline constexpr HResult HR_ACCESS_DENIED = static_cast<HResult>(0x80070005);
inline constexpr HResult HR_CLASS_NOT_REGISTERED = static_cast<HResult>(0x80040154);

class FakeWinRt;

// One fake interface pointer. `references` counts what was handed out and
// not yet released; `releases` every Release.
struct FakeComObject {
    const void* methods;  // first word: the method table
    FakeWinRt* world;
    std::string name;
    int references = 0;
    int releases = 0;
};

// The scripted behaviour of the asynchronous operation that the statics or
// the interop factory hands out.
struct OperationScript {
    HResult queryInterface = 0;
    // One per Status read, the last one repeated.
    std::deque<std::int32_t> statuses{winrt::ASYNC_COMPLETED};
    HResult statusResult = 0;  // negative: the value is not written
    std::int32_t value = 0;
    HResult getResults = 0;  // negative: the value is not written
};

// What a RequestVerificationForWindowAsync call received.
struct VerificationRequest {
    std::uintptr_t window;
    std::u16string message;
    winrt::GUID iid;
};

// The one current world: the entry points have no context of their own.
class FakeWinRt {
public:
    FakeWinRt();
    ~FakeWinRt();
    FakeWinRt(const FakeWinRt&) = delete;
    FakeWinRt& operator=(const FakeWinRt&) = delete;

    static FakeWinRt& current();
    winrt::EntryPoints entryPoints() const;

    // Script.
    HResult createString = 0;
    std::u16string refusedString;  // WindowsCreateString fails for this text only
    HResult getFactory = 0;
    HResult checkAvailability = 0;
    HResult requestVerification = 0;
    OperationScript operationScript;

    // Back to the default script: every call succeeds, the operation completes
    // at once with the value 0.
    void resetScript();

    // The objects.
    FakeComObject statics;
    FakeComObject interop;
    FakeComObject operation;
    FakeComObject info;

    // Records.
    std::vector<std::string> calls;  // "info.Close", "WindowsDeleteString(<text>)", ...
    std::vector<winrt::GUID> factoryIids;
    std::vector<VerificationRequest> requests;
    int statusReads = 0;
    int stringsCreated = 0;
    int stringsDeleted = 0;
    int checkAvailabilityCalls = 0;

    // Strings made and not deleted yet; deleting one twice is recorded as
    // "WindowsDeleteString(twice)".
    int liveStrings() const { return stringsCreated - stringsDeleted; }
    // Whether every object handed out has been released, exactly.
    bool allReleased() const;
    std::u16string textOf(void* handle) const;

    // Internal: used by the fake entry points and methods.
    void* newString(std::u16string text);
    void deleteString(void* handle);
    void* handOut(FakeComObject& object);
    std::int32_t nextStatus();

private:
    struct FakeString {
        std::u16string text;
        bool deleted = false;
    };
    std::vector<std::unique_ptr<FakeString>> m_strings;
};

// "WindowsDeleteString(Windows.Security...)" and other texts of the call log.
std::string utf8Of(const std::u16string& text);

}  // namespace launcher::test
