// Silent servers cost the real time-outs (10 s for the plain attempt, 30 s
// per read for the proxy-aware one and the installer download), so these
// tests are slow and run apart, under the label "slow".
#include "launcher/update/ManifestFetch.h"
#include "launcher/update/UpdateDownload.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

namespace launcher::updater {
namespace {

class UpdateTimeouts : public ::testing::Test, public test::UpdaterFixture {};

TEST_F(UpdateTimeouts, AManifestServerThatHangsFailsBothAttempts) {
    server.hangAfterHead("/launcher/stable.json", 200, 100);
    test::LogRecorder log;
    const auto fetched = fetch_manifest("stable", env);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, UpdateError::Kind::Network);
    EXPECT_NE(fetched.error().message.find("for over 30000 ms"), std::string::npos)
        << fetched.error().message;
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("for over 10000 ms"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(UpdateTimeouts, AnInstallerServerThatFallsSilentFailsTheDownload) {
    const std::string installer(300000, 'i');
    const auto entry = test::entryFor("1.7.22", "1.7.0", url("/files/setup_1.7.22.exe"), installer);
    server.hangAfterHead("/files/setup_1.7.22.exe", 200, installer.size());
    net::HttpSession session(env.sessionOptions());
    const auto path = download_update(session, entry, {}, {}, env);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind, UpdateError::Kind::Network);
    EXPECT_NE(path.error().message.find("for over 30000 ms"), std::string::npos);
}

}  // namespace
}  // namespace launcher::updater
