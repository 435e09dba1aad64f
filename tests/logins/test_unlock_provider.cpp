// Which provider each system gets, and the scripted provider that tests of
// the launcher core use in place of one.
#include "launcher/logins/MacIntegration.h"
#include "launcher/logins/UnlockProvider.h"
#include "launcher/logins/WindowsHello.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/QtWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using launcher::Platform;
using launcher::UnlockProvider;
using launcher::test::FakeUnlockProvider;
using launcher::test::unlockAnswers;
using Reply = FakeUnlockProvider::Reply;

// The handle function counts its calls, so a count of 0 shows that building each of the three
// providers read no window handle. Linux gets no provider at all, so the factory returns null.
TEST(UnlockProviderFactory, MakesTheProviderOfEachSystem) {
    int handleReads = 0;
    const auto handle = [&] {
        ++handleReads;
        return quintptr(42);
    };
    const auto mac = launcher::makeUnlockProvider(Platform::Mac, handle);
    const auto windows = launcher::makeUnlockProvider(Platform::Windows, handle);
    const auto other = launcher::makeUnlockProvider(Platform::Linux, handle);
    EXPECT_NE(dynamic_cast<launcher::TouchID*>(mac.get()), nullptr);
    EXPECT_NE(dynamic_cast<launcher::WindowsHello*>(windows.get()), nullptr);
    EXPECT_EQ(other, nullptr);
    // Making one does no platform work.
    EXPECT_EQ(handleReads, 0);
}

TEST(FakeUnlockProvider, AnswersAsScriptedOncePerRequest) {
    // The provider starts unavailable. After two isAvailable reads and one setAvailable,
    // availabilityChecks is 2.
    FakeUnlockProvider provider(false);
    QSignalSpy finished(&provider, &UnlockProvider::finished);
    EXPECT_FALSE(provider.isAvailable());
    provider.setAvailable(true);
    EXPECT_TRUE(provider.isAvailable());
    EXPECT_EQ(provider.availabilityChecks(), 2);

    // Scripted answers are used in order, one per authenticate. The AtOnce answer emits finished
    // inside authenticate, and the Queued one only when the event loop runs, so the count is still
    // 1 right after the second request.
    provider.scriptAnswer(false, Reply::AtOnce);
    provider.scriptAnswer(true, Reply::Queued);
    provider.authenticate("one");
    EXPECT_EQ(unlockAnswers(finished), std::vector<bool>{false});
    provider.authenticate("two");
    EXPECT_EQ(finished.count(), 1);
    ASSERT_TRUE(launcher::test::waitForSignals(finished, 2));
    EXPECT_EQ(unlockAnswers(finished), (std::vector<bool>{false, true}));

    // With no scripted answer left, the request is held until finishHeld answers it. A second
    // finishHeld with nothing held returns false and emits nothing. reasons lists each
    // authenticate's reason in call order.
    provider.authenticate("three");
    EXPECT_EQ(provider.heldRequests(), 1);
    EXPECT_TRUE(provider.finishHeld(true));
    EXPECT_FALSE(provider.finishHeld(true));
    EXPECT_EQ(unlockAnswers(finished), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(provider.reasons(), (QStringList{"one", "two", "three"}));
}
