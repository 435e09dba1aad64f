#include "launcher/globals/TestEnvironment.h"

#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SilentTcpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace launcher;
using namespace launcher::test;

namespace {

// The service is reached as "localhost"; the environment's domain is that
// name so that it covers the host without any change to name resolution.
struct LeafCheck {
    Expected<bool> answer;
    std::string output;
};

// Without a time-out of the test's, one far above what a handshake on a
// loaded machine takes: a check that waited for it would run into the
// test's own limit.
LeafCheck check(const TestEnvironment& env, int port, const std::string& der,
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
    ::testing::internal::CaptureStdout();
    auto answer = env.presents_trusted_leaf("localhost", port, der, timeout);
    return {std::move(answer), ::testing::internal::GetCapturedStdout()};
}

std::string failureLine(int port) {
    return ":TestEnvironment: localhost:" + std::to_string(port) +
           " failed verification against the test CA: ";
}

}  // namespace

TEST(TrustedLeaf, SameLeafAnswersTrueQuietly) {
    TestCa ca;
    const TestLeaf leaf = ca.issue({"localhost"});
    LoopbackServer server(leaf);
    const TestEnvironment env("localhost", ca.certPath().string());
    const LeafCheck result = check(env, server.port(), leaf.certDer);
    ASSERT_TRUE(result.answer) << result.answer.error();
    EXPECT_TRUE(result.answer.value());
    EXPECT_EQ(result.output, "");
}

TEST(TrustedLeaf, AnotherLeafOfTheTestCaAnswersFalseQuietly) {
    TestCa ca;
    LoopbackServer server(ca.issue({"localhost"}));
    const TestLeaf other = ca.issue({"localhost"});
    const LeafCheck result =
        check(TestEnvironment("localhost", ca.certPath().string()), server.port(), other.certDer);
    ASSERT_TRUE(result.answer);
    EXPECT_FALSE(result.answer.value());
    EXPECT_EQ(result.output, "");
}

TEST(TrustedLeaf, FailuresAnswerFalseWithALogLine) {
    TestCa ca;
    TestCa otherCa;
    const TestLeaf foreign = otherCa.issue({"localhost"});
    LoopbackServer foreignServer(foreign);
    const TestLeaf wrongName = ca.issue({"127.0.0.1", "elsewhere.test"});
    LoopbackServer wrongNameServer(wrongName);
    ClosedPort closed;
    const TestEnvironment env("localhost", ca.certPath().string());

    struct Case {
        const char* what;
        int port;
        std::string der;
        std::string reason;  // after the line's head: an answer, not a time-out
    };
    const std::vector<Case> cases = {
        // Even when the leaf passed in is the very certificate presented.
        {"another CA", foreignServer.port(), foreign.certDer,
         "certificate verify failed: unable to get local issuer certificate\n"},
        {"host name mismatch", wrongNameServer.port(), wrongName.certDer,
         "certificate verify failed: hostname mismatch\n"},
        {"nothing listening", closed.port(), foreign.certDer, "Connection refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LeafCheck result = check(env, c.port, c.der);
        ASSERT_TRUE(result.answer);
        EXPECT_FALSE(result.answer.value());
        EXPECT_EQ(result.output, failureLine(c.port) + c.reason);
    }
}

TEST(TrustedLeaf, SilentServerTimesOut) {
    TestCa ca;
    SilentTcpServer silent;
    const auto started = std::chrono::steady_clock::now();
    const LeafCheck result = check(TestEnvironment("localhost", ca.certPath().string()),
                                   silent.port(), "x", std::chrono::seconds(1));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.answer);
    EXPECT_FALSE(result.answer.value());
    EXPECT_EQ(result.output.rfind(failureLine(silent.port()), 0), 0u) << result.output;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

TEST(TrustedLeaf, NoConnectionWithoutBundleOrOutsideTheDomain) {
    TestCa ca;
    const TestLeaf leaf = ca.issue({"localhost"});
    LoopbackServer server(leaf);
    for (const TestEnvironment& env :
         {TestEnvironment("localhost"),
          TestEnvironment("qa.velmora.test", ca.certPath().string())}) {
        const LeafCheck result = check(env, server.port(), leaf.certDer);
        ASSERT_TRUE(result.answer);
        EXPECT_FALSE(result.answer.value());
        EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(TrustedLeaf, UnusableBundleIsAnError) {
    TestCa ca;
    const TestLeaf leaf = ca.issue({"localhost"});
    LoopbackServer server(leaf);
    TempDir dir;
    const auto garbage = dir.write("ca.pem", "no certificate in here\n");
    for (const std::string& bundle : {garbage.string(), (dir / "missing.pem").string()}) {
        const LeafCheck result =
            check(TestEnvironment("localhost", bundle), server.port(), leaf.certDer);
        EXPECT_FALSE(result.answer) << bundle;
        EXPECT_EQ(result.output, "");
    }
}
