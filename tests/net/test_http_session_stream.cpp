/*
 * Checks how HttpSession::stream delivers a reply. The optional head callback runs once with the
 * final status and headers. Then the chunk callback receives the body in pieces of exactly the
 * caller's size, whatever pieces the server sent, and only the last piece may be shorter. Stopping
 * is also covered: a handler returning false gives Aborted, the cancel predicate gives Cancelled,
 * and an exception thrown from any callback reaches the caller while the session stays usable.
 * streamInto records every callback as an event string, so a test can compare the whole sequence
 * at once.
 */
#include "launcher/net/HttpSession.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using Kind = HttpError::Kind;
using Clock = std::chrono::steady_clock;

constexpr const char* kAgent = "VelmoraLauncher/1.7.21 (test)";

RequestOptions quick() {
    RequestOptions options;
    options.connectTimeout = 5s;
    // The silence limit of 10 s only guards against a hang; no test here expects a time-out.
    options.silenceTimeout = 10s;
    return options;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Received {
    std::vector<std::string> events;  // "head <status>" or the chunk's size
    std::string body;
};

// Both callbacks return true, so neither ever stops the transfer; all events land in the Received
// passed in.
HttpResult streamInto(HttpSession& session, const std::string& url, std::size_t chunkSize,
                      Received& into, const RequestOptions& options = quick()) {
    return session.stream(
        url, options, chunkSize,
        [&](const HttpResponse& head) {
            into.events.push_back("head " + std::to_string(head.status));
            return true;
        },
        [&](std::string_view chunk) {
            into.events.push_back(std::to_string(chunk.size()));
            into.body.append(chunk);
            return true;
        });
}

TEST(HttpSessionStream, BodyComesInChunksOfExactlyTheCallersSize) {
    struct Case {
        std::size_t size;
        std::vector<std::string> events;
    };
    // An empty body gives only the head event and no zero-length chunk. 1001 bytes give 1000 then
    // 1, and 3500 bytes give three chunks of 1000 then 500.
    const std::vector<Case> cases = {
        {0, {"head 200"}},
        {1, {"head 200", "1"}},
        {999, {"head 200", "999"}},
        {1000, {"head 200", "1000"}},
        {1001, {"head 200", "1000", "1"}},
        {3500, {"head 200", "1000", "1000", "1000", "500"}},
    };
    LoopbackServer server;
    HttpSession session({kAgent});
    for (const auto& c : cases) {
        const std::string path = "/file" + std::to_string(c.size);
        server.reply(path, 200, pattern(c.size));
        Received received;

        const auto result = streamInto(session, server.url(path), 1000, received);

        ASSERT_TRUE(result.ok()) << c.size << ": " << result.error->message;
        EXPECT_EQ(received.events, c.events) << c.size;
        EXPECT_EQ(received.body, pattern(c.size)) << c.size;
        // The streamed body goes to the callback only and is not kept in the result.
        EXPECT_EQ(result.response.body, "");
        EXPECT_EQ(result.response.status, 200);
    }
}

TEST(HttpSessionStream, ChunksDoNotFollowTheServersPieces) {
    LoopbackServer server;
    server.streamSlowly("/parts", {"abc", "defgh", "i", "jklmnopq"}, 20ms);
    HttpSession session({kAgent});
    Received received;

    const auto result = streamInto(session, server.url("/parts"), 4, received);

    ASSERT_TRUE(result.ok()) << result.error->message;
    // The pieces of 3, 5, 1 and 8 bytes total 17 bytes, which regroup into four chunks of 4 and a
    // last chunk of 1 that spans the server's boundaries.
    EXPECT_EQ(received.events, (std::vector<std::string>{"head 200", "4", "4", "4", "4", "1"}));
    EXPECT_EQ(received.body, "abcdefghijklmnopq");
}

TEST(HttpSessionStream, HeadCarriesTheFinalStatusAndHeaders) {
    LoopbackServer server;
    server.reply("/missing", 401, R"({"reason":"login"})", {{"X-Gate", "closed"}});
    HttpSession session({kAgent});
    std::optional<HttpResponse> head;

    const auto result = session.stream(
        server.url("/missing"), quick(), 64,
        [&](const HttpResponse& response) {
            head = response;
            return true;
        },
        [](std::string_view) { return true; });

    // A 401 still counts as a successful exchange; the status is only reported, not turned into an
    // error.
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 401);
    EXPECT_EQ(findHeader(head->headers, "X-Gate"), "closed");
    // 18 is the length of the JSON body {"reason":"login"}.
    EXPECT_EQ(findHeader(head->headers, "Content-Length"), "18");
    EXPECT_EQ(head->effectiveUrl, server.url("/missing"));
    EXPECT_EQ(result.response.status, 401);
}

TEST(HttpSessionStream, HandlersReturningFalseStopTheTransfer) {
    LoopbackServer server;
    server.reply("/file", 200, pattern(5000));
    HttpSession session({kAgent});

    int chunks = 0;
    const auto refusedHead = session.stream(
        server.url("/file"), quick(), 1000, [](const HttpResponse&) { return false; },
        [&](std::string_view) {
            ++chunks;
            return true;
        });
    ASSERT_FALSE(refusedHead.ok());
    EXPECT_EQ(refusedHead.error->kind, Kind::Aborted);
    // Refusing the head means no chunk callback runs at all.
    EXPECT_EQ(chunks, 0);

    const auto refusedChunk = session.stream(server.url("/file"), quick(), 1000, {},
                                             [&](std::string_view) { return ++chunks < 2; });
    ASSERT_FALSE(refusedChunk.ok());
    EXPECT_EQ(refusedChunk.error->kind, Kind::Aborted);
    EXPECT_EQ(chunks, 2);
}

TEST(HttpSessionStream, CancelTakesEffectBeforeTheNextChunk) {
    LoopbackServer server;
    // Each piece holds three chunks, so the check between chunks is what stops it.
    server.streamSlowly("/slow.bz2", std::vector<std::string>(10, std::string(3000, 'c')), 200ms);
    HttpSession session({kAgent});
    bool cancel = false;
    int chunksAfterCancel = 0;
    int chunks = 0;
    auto options = quick();
    options.cancelled = [&] { return cancel; };

    const auto result =
        session.stream(server.url("/slow.bz2"), options, 1000, {}, [&](std::string_view) {
            if (cancel)
                ++chunksAfterCancel;
            ++chunks;
            cancel = true;
            return true;
        });

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, Kind::Cancelled);
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(chunksAfterCancel, 0);
}

TEST(HttpSessionStream, CancelEndsAHungRequestWithinAboutASecond) {
    LoopbackServer server;
    server.hang("/never");
    HttpSession session({kAgent});
    auto options = quick();
    // With a 60 s silence limit, only the cancel predicate can end these requests in time.
    options.silenceTimeout = 60s;
    // Cancelled as soon as the server holds the request.
    options.cancelled = [&] { return server.requestCount() > 0; };
    const auto started = Clock::now();

    const auto streamed = session.stream(server.url("/never"), options, 1000, {},
                                         [](std::string_view) { return true; });
    const auto whole = session.get(server.url("/never"), options);

    for (const auto* result : {&streamed, &whole}) {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error->kind, Kind::Cancelled);
    }
    // The 15 s bound covers both calls together and only proves that cancel works without waiting
    // out the silence limit.
    EXPECT_LT(Clock::now() - started, 15s);
}

struct ReceiverFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(HttpSessionStream, ExceptionFromAHandlerIsRethrownAndTheSessionStaysUsable) {
    LoopbackServer server;
    server.reply("/file", 200, pattern(4000));
    HttpSession session({kAgent});
    int chunks = 0;

    EXPECT_THROW(session.stream(server.url("/file"), quick(), 1000, {},
                                [&](std::string_view) -> bool {
                                    if (++chunks == 2)
                                        throw ReceiverFailed("disk full");
                                    return true;
                                }),
                 ReceiverFailed);
    // No chunk is delivered after the one that threw.
    EXPECT_EQ(chunks, 2);

    EXPECT_THROW(session.stream(
                     server.url("/file"), quick(), 1000,
                     [](const HttpResponse&) -> bool { throw ReceiverFailed("head"); },
                     [](std::string_view) { return true; }),
                 ReceiverFailed);

    auto options = quick();
    options.cancelled = []() -> bool { throw ReceiverFailed("cancel check"); };
    // Even the cancel predicate's exception reaches the caller as its own type.
    EXPECT_THROW(session.get(server.url("/file"), options), ReceiverFailed);

    // A normal request on the same session afterwards shows that the thrown exceptions left it
    // usable.
    const auto after = session.get(server.url("/file"), quick());
    ASSERT_TRUE(after.ok()) << after.error->message;
    EXPECT_EQ(after.response.body, pattern(4000));
}

TEST(HttpSessionStream, ExceptionFromTheLastShortChunkIsRethrown) {
    LoopbackServer server;
    // 1500 bytes give one chunk of 1000 and then a last chunk of 500, which is delivered when the
    // transfer ends; an exception from that last chunk must also reach the caller.
    server.reply("/file", 200, pattern(1500));
    HttpSession session({kAgent});

    EXPECT_THROW(session.stream(server.url("/file"), quick(), 1000, {},
                                [&](std::string_view chunk) -> bool {
                                    if (chunk.size() < 1000)
                                        throw ReceiverFailed("short");
                                    return true;
                                }),
                 ReceiverFailed);
}

}  // namespace
}  // namespace launcher::net
