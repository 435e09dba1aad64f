// The WinRT access layer against fake entry points and fake COM objects.
#include "launcher/logins/WinRt.h"
#include "tests/logins/FakeWinRt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace launcher::winrt;
using launcher::test::FakeWinRt;
using launcher::test::HR_ACCESS_DENIED;
using launcher::test::HR_UNEXPECTED;

namespace {

// These are the expected parts of a parsed GUID: Data1 to Data3 as numbers and Data4 as its eight
// bytes in text order.
struct GuidCase {
    std::string text;
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;
};

// tail returns the last count entries of the call log, or all of them when the log is shorter; the
// min keeps the start iterator inside the vector.
std::vector<std::string> tail(const std::vector<std::string>& calls, std::size_t count) {
    return {calls.end() - static_cast<std::ptrdiff_t>(std::min(count, calls.size())), calls.end()};
}

}  // namespace

TEST(WinRtGuid, ParsesTheIidsInEitherLetterCase) {
    // The header's IID constants and hand-written texts must yield these fields, whatever their
    // letter case. The first three groups are read as numbers and the last two byte by byte.
    const std::vector<GuidCase> cases{
        {std::string(IID_ASYNC_INFO), 0x36, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}},
        {std::string(IID_STATICS),
         0xaf4f3f91,
         0x564c,
         0x4ddc,
         {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}},
        {"AF4F3F91-564C-4DDC-B8B5-973447627C65",
         0xaf4f3f91,
         0x564c,
         0x4ddc,
         {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}},
        {std::string(IID_ASYNC_VERIFICATION),
         0xfd596ffd,
         0x2318,
         0x558f,
         {0x9d, 0xbe, 0xd2, 0x1d, 0xf4, 0x37, 0x64, 0xa5}},
        {"39E050C3-4e74-441A-8dc0-B81104DF949c",
         0x39e050c3,
         0x4e74,
         0x441a,
         {0x8d, 0xc0, 0xb8, 0x11, 0x04, 0xdf, 0x94, 0x9c}},
    };
    for (const GuidCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<GUID> guid = GUID::parse(c.text);
        ASSERT_TRUE(guid);
        EXPECT_EQ(guid.value().Data1, c.data1);
        EXPECT_EQ(guid.value().Data2, c.data2);
        EXPECT_EQ(guid.value().Data3, c.data3);
        EXPECT_EQ(0, std::memcmp(guid.value().Data4, c.data4.data(), 8));
    }
    // Upper and lower case parse to equal GUIDs.
    EXPECT_EQ(GUID::parse("af4f3f91-564c-4ddc-b8b5-973447627c65").value(),
              GUID::parse("AF4F3F91-564C-4DDC-B8B5-973447627C65").value());
}

TEST(WinRtGuid, RefusesTextsThatAreNotAGuid) {
    // The refused texts are: empty, no dashes, braces, one digit short, one digit over, a non-hex
    // digit, a plus in place of a dash, and a space in place of a dash.
    for (const char* text :
         {"", "af4f3f91564c4ddcb8b5973447627c65", "{af4f3f91-564c-4ddc-b8b5-973447627c65}",
          "af4f3f91-564c-4ddc-b8b5-973447627c6", "af4f3f91-564c-4ddc-b8b5-973447627c655",
          "af4f3f9g-564c-4ddc-b8b5-973447627c65", "af4f3f91-564c-4ddc-b8b5+973447627c65",
          "af4f3f91 564c-4ddc-b8b5-973447627c65"}) {
        SCOPED_TRACE(text);
        const Result<GUID> guid = GUID::parse(text);
        ASSERT_FALSE(guid);
        // rfind at position 0 checks that the message begins with "not a GUID", whatever follows.
        EXPECT_EQ(guid.error().message.rfind("not a GUID", 0), 0u);
    }
}

TEST(WinRtErrors, FailureTextsShowTheUnsignedValueInEightLowerCaseDigits) {
    // Negative HRESULTs print as their unsigned 32-bit pattern, so -1 gives 0xffffffff, and small
    // values are zero-padded to eight digits.
    const std::vector<std::pair<HResult, std::string>> cases{
        {HR_UNEXPECTED, "RoGetActivationFactory failed (0x8000ffff)"},
        {HR_ACCESS_DENIED, "RoGetActivationFactory failed (0x80070005)"},
        {1, "RoGetActivationFactory failed (0x00000001)"},
        {-1, "RoGetActivationFactory failed (0xffffffff)"},
    };
    for (const auto& [hr, text] : cases)
        EXPECT_EQ(failureText("RoGetActivationFactory", hr), text);
    // Only negative values count as failed; 0 and positive 1 are both successes.
    EXPECT_TRUE(failed(HR_UNEXPECTED));
    EXPECT_FALSE(failed(0));
    EXPECT_FALSE(failed(1));
}

TEST(WinRtStrings, KeepTheWholeTextAndCountSurrogatePairsAsTwo) {
    FakeWinRt world;
    const WinRT api(world.entryPoints());
    // The empty string must work too. The last text has one character stored as a surrogate pair,
    // so a, two units and b make 4.
    const std::vector<std::pair<std::u16string, std::size_t>> cases{
        {u"", 0}, {u"abc", 3}, {u"Log in to Velmora as bob", 24}, {u"a\U0001F600b", 4}};
    for (const auto& [text, units] : cases) {
        // Each Result owns its HSTRING until the end of the iteration, which is when the string is
        // deleted.
        const Result<HString> string = api.hstring(text);
        ASSERT_TRUE(string);
        EXPECT_EQ(world.textOf(string.value().get()), text);
        EXPECT_EQ(world.textOf(string.value().get()).size(), units);
    }
    // Each string was deleted once, when its holder went.
    EXPECT_EQ(world.stringsCreated, 4);
    EXPECT_EQ(world.liveStrings(), 0);
}

TEST(WinRtStrings, ACreateFailureIsAnErrorAndAPositiveResultIsNot) {
    FakeWinRt world;
    const WinRT api(world.entryPoints());
    // A negative create result fails with a message that carries no code. A positive one still
    // yields a string, which is deleted when the temporary Result goes.
    world.createString = HR_UNEXPECTED;
    const Result<HString> failedString = api.hstring(u"x");
    ASSERT_FALSE(failedString);
    EXPECT_EQ(failedString.error().message, "WindowsCreateString failed");

    world.createString = 1;
    EXPECT_TRUE(api.hstring(u"x"));
    EXPECT_EQ(world.liveStrings(), 0);
}

TEST(WinRtFactory, HandsOutTheFactoryAndDeletesTheClassNameFirst) {
    FakeWinRt world;
    const WinRT api(world.entryPoints());
    // Both 0 and positive 1 from RoGetActivationFactory count as success and hand out the fake's
    // statics object.
    for (const HResult success : {0, 1}) {
        world.getFactory = success;
        Result<ComPtr> statics = api.factory(IID_STATICS);
        ASSERT_TRUE(statics);
        EXPECT_EQ(statics.value().get(), &world.statics);
        EXPECT_EQ(world.factoryIids.back(), GUID::parse(IID_STATICS).value());
        // The class-name string is gone before the factory reaches the caller.
        EXPECT_EQ(tail(world.calls, 3),
                  (std::vector<std::string>{
                      "WindowsCreateString(Windows.Security.Credentials.UI.UserConsentVerifier)",
                      "RoGetActivationFactory(Windows.Security.Credentials.UI.UserConsentVerifier)",
                      "WindowsDeleteString(Windows.Security.Credentials.UI.UserConsentVerifier)"}));
        EXPECT_EQ(world.liveStrings(), 0);
        // The caller's ComPtr holds the only reference and releases it when statics leaves scope
        // each iteration, hence two releases after the loop.
        EXPECT_EQ(world.statics.references, 1);
    }
    EXPECT_EQ(world.statics.releases, 2);
    EXPECT_TRUE(world.allReleased());
}

// On the failure path the class-name HSTRING is still deleted, and only once.
TEST(WinRtFactory, AFailingActivationDeletesTheClassNameExactlyOnce) {
    FakeWinRt world;
    const WinRT api(world.entryPoints());
    world.getFactory = HR_UNEXPECTED;
    const Result<ComPtr> statics = api.factory(IID_STATICS);
    ASSERT_FALSE(statics);
    EXPECT_EQ(statics.error().message, "RoGetActivationFactory failed (0x8000ffff)");
    EXPECT_EQ(world.stringsCreated, 1);
    EXPECT_EQ(world.stringsDeleted, 1);
    EXPECT_TRUE(world.allReleased());
}

TEST(WinRtFactory, AFailingClassNameStopsBeforeTheActivation) {
    FakeWinRt world;
    const WinRT api(world.entryPoints());
    world.createString = HR_ACCESS_DENIED;
    const Result<ComPtr> statics = api.factory(IID_INTEROP);
    ASSERT_FALSE(statics);
    EXPECT_EQ(statics.error().message, "WindowsCreateString failed");
    // The activation was never attempted, and with no string created there is nothing to delete.
    EXPECT_TRUE(world.factoryIids.empty());
    EXPECT_EQ(world.stringsDeleted, 0);
}

TEST(WinRtRelease, ReleasesOnceAndLeavesNullAlone) {
    FakeWinRt world;
    // Releasing null makes no call at all.
    _release(nullptr);
    EXPECT_TRUE(world.calls.empty());

    // Moving hands the reference over, so resetting the moved-from holder releases nothing and a
    // second reset of the new owner does not release again.
    ComPtr owned(world.handOut(world.statics));
    ComPtr moved(std::move(owned));
    owned.reset();
    EXPECT_EQ(world.statics.releases, 0);
    moved.reset();
    moved.reset();
    EXPECT_EQ(world.statics.releases, 1);
    EXPECT_TRUE(world.allReleased());
}

TEST(WinRtAsyncOperation, NoAsyncInfoReleasesTheOperationOnce) {
    FakeWinRt world;
    world.operationScript.queryInterface = HR_UNEXPECTED;
    const Result<AsyncOperation> operation =
        AsyncOperation::wrap(ComPtr(world.handOut(world.operation)));
    ASSERT_FALSE(operation);
    EXPECT_EQ(operation.error().message, "no IAsyncInfo");
    EXPECT_EQ(world.operation.releases, 1);
    EXPECT_EQ(world.info.releases, 0);
    EXPECT_TRUE(world.allReleased());
}

TEST(WinRtAsyncOperation, ANullOperationHasNoAsyncInfo) {
    FakeWinRt world;
    // A null operation fails the same way without making any call.
    const Result<AsyncOperation> operation = AsyncOperation::wrap(ComPtr());
    ASSERT_FALSE(operation);
    EXPECT_EQ(operation.error().message, "no IAsyncInfo");
    EXPECT_TRUE(world.calls.empty());
}

TEST(WinRtAsyncOperation, ReadsStatusAndResultAndTellsFailuresApart) {
    FakeWinRt world;
    world.operationScript.queryInterface = 1;  // a success too
    world.operationScript.statuses = {ASYNC_STARTED, ASYNC_COMPLETED};
    world.operationScript.value = 0;
    Result<AsyncOperation> wrapped = AsyncOperation::wrap(ComPtr(world.handOut(world.operation)));
    ASSERT_TRUE(wrapped);
    // Status reads follow the scripted statuses in order. result calls GetResults on every read,
    // so a new value or a positive HRESULT shows up at once.
    AsyncOperation operation = std::move(wrapped).value();
    EXPECT_EQ(operation.status(), ASYNC_STARTED);
    EXPECT_EQ(operation.status(), ASYNC_COMPLETED);
    EXPECT_EQ(operation.result(), std::optional<std::int32_t>(0));
    world.operationScript.getResults = 1;
    world.operationScript.value = 6;
    EXPECT_EQ(operation.result(), std::optional<std::int32_t>(6));

    // A failed read: -1 for the status, no value for the result (not 0).
    world.operationScript.statusResult = HR_UNEXPECTED;
    EXPECT_EQ(operation.status(), -1);
    world.operationScript.getResults = HR_ACCESS_DENIED;
    EXPECT_EQ(operation.result(), std::nullopt);
}

TEST(WinRtAsyncOperation, ClosesThenReleasesInfoThenTheOperationOnce) {
    FakeWinRt world;
    {
        Result<AsyncOperation> wrapped =
            AsyncOperation::wrap(ComPtr(world.handOut(world.operation)));
        ASSERT_TRUE(wrapped);
        AsyncOperation operation = std::move(wrapped).value();
        // close makes its calls in a fixed order: Close on the info, release of the info, then
        // release of the operation.
        operation.close();
        EXPECT_EQ(tail(world.calls, 3),
                  (std::vector<std::string>{"info.Close", "info.Release", "operation.Release"}));
        operation.close();  // and once more when it goes: nothing
    }
    // There is one release of each despite two close calls and the destructor.
    EXPECT_EQ(world.info.releases, 1);
    EXPECT_EQ(world.operation.releases, 1);
    EXPECT_TRUE(world.allReleased());

    // An operation dropped without close() is closed in the same order.
    {
        Result<AsyncOperation> wrapped =
            AsyncOperation::wrap(ComPtr(world.handOut(world.operation)));
        ASSERT_TRUE(wrapped);
    }
    EXPECT_EQ(tail(world.calls, 3),
              (std::vector<std::string>{"info.Close", "info.Release", "operation.Release"}));
    EXPECT_TRUE(world.allReleased());
}
