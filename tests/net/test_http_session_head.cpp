// The reply head is outside data: its headers and the trailers after a
// chunked body count together against one bound, over HTTP/1.1 and HTTP/2.

#include "launcher/net/HttpSession.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace launcher::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ScriptedServer;
using Kind = HttpError::Kind;

constexpr const char* kAgent = "VelmoraLauncher/1.7.21 (test)";
// One mebibyte is 1,048,576 bytes. The memory checks allow 48 of them.
constexpr std::size_t kMiB = 1024 * 1024;

// Default trust is the normal one. No whole-exchange limit is set, so only the head bound or the 5
// s silence limit can end a stalled reply.
RequestOptions options(const TlsTrust& trust = TlsTrust::normal()) {
    RequestOptions options;
    options.trust = trust;
    options.connectTimeout = 5s;
    options.silenceTimeout = 5s;
    return options;
}

// The process's peak resident size so far, from the kernel.
std::size_t peakResidentBytes() {
    // The VmHWM line gives a value in kibibytes, which is multiplied by 1024. The function returns
    // 0 when the key is never found.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        // Skips the rest of a line whose key did not match, up to 64 KiB, so the next token read
        // is the next line's key.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The bound is 262144 bytes (256 × 1024). An oversized head is reported as Transfer, not TooLarge,
// and the message must start with "Reply head from ".
bool headTooLarge(const HttpResult& result) {
    return !result.ok() && result.error->kind == Kind::Transfer &&
           result.error->message.find("Reply head from ") == 0 &&
           result.error->message.find(" is larger than 262144 bytes") != std::string::npos;
}

TEST(HttpSessionHead, TheHeadIsBoundAsAWholeNotPerLine) {
    // Lines of 100 bytes, each far below any bound of a single line.
    LoopbackServer server;
    // Each header line is exactly 100 bytes: name "X-Filler-" plus the digits, then ": ", the
    // value and CRLF, which is 9 + 2 + 2 = 13 fixed bytes. For i = 1999 the value is 100 − 13 − 4
    // = 83 bytes.
    const auto headers = [](int count) {
        test::HeaderList list;
        for (int i = 0; i < count; ++i)
            list.emplace_back("X-Filler-" + std::to_string(i),
                              std::string(100 - 13 - std::to_string(i).size(), 'f'));
        return list;
    };
    // 2000 lines make about 200,000 bytes, under the bound. 2700 lines make about 270,000 bytes,
    // over it.
    server.reply("/under", 200, "fits", headers(2000));       // about 200 KB
    server.reply("/over", 200, "never read", headers(2700));  // about 270 KB
    HttpSession session({kAgent});

    const auto under = session.get(server.url("/under"), options());
    ASSERT_TRUE(under.ok()) << under.error->message;
    EXPECT_EQ(under.response.body, "fits");
    EXPECT_EQ(findHeader(under.response.headers, "X-Filler-1999").value_or("").size(), 83u);

    // Both the whole-body and the streaming paths must reject the same oversized head.
    EXPECT_TRUE(headTooLarge(session.get(server.url("/over"), options())));
    const auto streamed = session.stream(server.url("/over"), options(), 1000, {},
                                         [](std::string_view) { return true; });
    EXPECT_TRUE(headTooLarge(streamed));
}

// A chunked body of five bytes, then `trailerBytes` of trailer lines.
ScriptedServer::Script chunkedWithTrailers(std::size_t trailerBytes) {
    // The script reads the request up to its blank line, then sends the head, a 5-byte chunk and
    // the last-chunk line, followed by trailers. It stops whenever a send fails, which happens
    // once the client hangs up.
    return [trailerBytes](ScriptedServer::Connection& connection) {
        connection.receiveUntil("\r\n\r\n");
        if (!connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\n0\r\n"))
            return;
        // Each trailer line is 11 + 87 + 2 = 100 bytes.
        const std::string line = "X-Trailer: " + std::string(87, 't') + "\r\n";
        const std::string block = [&] {
            std::string lines;
            // The loop stops at 656 lines, which is 65,600 bytes, the first multiple of 100 that
            // reaches 64 KiB.
            while (lines.size() < 64 * 1024)
                lines += line;
            return lines;
        }();
        std::size_t sent = 0;
        while (sent < trailerBytes) {
            const std::string_view piece =
                std::string_view(block).substr(0, std::min(block.size(), trailerBytes - sent));
            if (!connection.send(piece))
                return;
            sent += piece.size();
        }
        // The blank line that would end the trailer section is sent only if every piece went out.
        connection.send("\r\n");
    };
}

TEST(HttpSessionHead, TrailersCountAgainstTheHeadBound) {
    // A few trailers are nothing unusual.
    {
        // 1000 bytes of trailers is ten lines, far under the bound, and must not disturb the body.
        ScriptedServer few(chunkedWithTrailers(1000));
        HttpSession session({kAgent});
        const auto result = session.get(few.url("/patcher.json"), options());
        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_EQ(result.response.body, "hello");
    }
    // Endless trailers stop the transfer soon after the bound instead of
    // growing the launcher's memory.
    constexpr std::size_t kOffered = 128 * kMiB;
    std::size_t sentToGet = 0;
    ScriptedServer endless([&](ScriptedServer::Connection& connection) {
        chunkedWithTrailers(kOffered)(connection);
        // Only the first connection to finish, the one made by get, records its byte count here.
        if (sentToGet == 0)
            sentToGet = connection.sent();
    });
    HttpSession session({kAgent});
    const std::size_t peakBefore = peakResidentBytes();
    EXPECT_TRUE(headTooLarge(session.get(endless.url("/patcher.json"), options())));
    const auto streamed = session.stream(endless.url("/file.bz2"), options(), 1000, {},
                                         [](std::string_view) { return true; });
    EXPECT_TRUE(headTooLarge(streamed));
    // 128 MiB are offered per request. Peak memory may grow by less than 48 MiB over both
    // requests.
    EXPECT_LT(peakResidentBytes() - peakBefore, 48 * kMiB);
    ASSERT_TRUE(endless.waitUntilFinished(2));
    // The server must have been cut off well before its 128 MiB ran out.
    EXPECT_LT(sentToGet, 48 * kMiB);
}

// ---- HTTP/2 ----

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload) {
    // Builds the nine-byte HTTP/2 frame header: a 24-bit big-endian payload length, the type, the
    // flags and a 31-bit stream id, followed by the payload.
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes += static_cast<char>(length >> 16);
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length);
    bytes += static_cast<char>(type);
    bytes += static_cast<char>(flags);
    bytes += static_cast<char>((stream >> 24) & 0x7f);  // the top bit is reserved
    bytes += static_cast<char>(stream >> 16);
    bytes += static_cast<char>(stream >> 8);
    bytes += static_cast<char>(stream);
    bytes += payload;
    return bytes;
}

// HTTP/2 frame type codes for DATA, HEADERS, SETTINGS and CONTINUATION.
constexpr std::uint8_t kData = 0, kHeaders = 1, kSettings = 4, kContinuation = 9;
// END_STREAM and ACK share the value 1 but apply to different frame types.
constexpr std::uint8_t kEndStream = 1, kAck = 1, kEndHeaders = 4;

// Answers one request with a body and then a trailer block that, decoded,
// is gigabytes of header fields: one field of 4000 bytes enters the
// header table, then each further byte repeats it.
void h2BombOfTrailers(ScriptedServer::Connection& connection) {
    // The client must open with the 24-byte HTTP/2 preface; any other start ends the script.
    if (connection.receive(24) != "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")
        return;
    // The empty SETTINGS frame is the server's own preface, and it keeps every default.
    connection.send(frame(kSettings, 0, 0, ""));
    for (;;) {
        const std::string head = connection.receive(9);
        if (head.size() < 9)
            return;
        // Only each frame's length is needed to skip its payload. The loop acknowledges client
        // SETTINGS and stops at the client's HEADERS, which carries the request.
        const std::size_t length = (std::size_t(std::uint8_t(head[0])) << 16) |
                                   (std::size_t(std::uint8_t(head[1])) << 8) |
                                   std::uint8_t(head[2]);
        const auto type = std::uint8_t(head[3]);
        const auto flags = std::uint8_t(head[4]);
        connection.receive(length);
        if (type == kSettings && !(flags & kAck))
            connection.send(frame(kSettings, kAck, 0, ""));
        if (type == kHeaders)
            break;
    }
    connection.send(frame(kHeaders, kEndHeaders, 1, "\x88"));  // :status 200
    // The DATA frame does not end the stream, so the following HEADERS frame is read as trailers.
    connection.send(frame(kData, 0, 1, "hello"));
    std::string first = "\x40\x03x-t\x7f\xa1\x1e" + std::string(4000, 'a');
    first.resize(16384, '\xbe');  // the table's newest entry, again and again
    // This HEADERS frame ends the stream but not the header block, so the client must keep reading
    // CONTINUATION frames.
    if (!connection.send(frame(kHeaders, kEndStream, 1, first)))
        return;
    const std::string repeats(16384, '\xbe');
    // There are 4096 CONTINUATION frames of 16,384 bytes, about 64 MiB on the wire. Only the last
    // one carries END_HEADERS.
    for (int i = 0; i < 4096; ++i) {
        if (!connection.send(frame(kContinuation, i == 4095 ? kEndHeaders : 0, 1, repeats)))
            return;
    }
}

TEST(HttpSessionHead, Http2TrailersAreBoundToo) {
    test::TestCa ca;
    std::string protocol;
    // The server offers only "h2", so the connection goes through its HTTP/2 path.
    ScriptedServer server(ca.issue({"127.0.0.1"}), {"h2"},
                          [&](ScriptedServer::Connection& connection) {
                              protocol = connection.protocol();
                              h2BombOfTrailers(connection);
                          });
    const std::size_t peakBefore = peakResidentBytes();
    {
        // The session lives in its own block, so it is destroyed before memory is measured again
        // and before the server is awaited.
        HttpSession session({kAgent});
        const auto result = session.get(server.url("/patcher.json"),
                                        options(TlsTrust::only(ca.certPath().string())));
        // Only failure is required here, not a particular error kind. The bound that matters is
        // the memory check below.
        EXPECT_FALSE(result.ok());
    }
    EXPECT_LT(peakResidentBytes() - peakBefore, 48 * kMiB);
    ASSERT_TRUE(server.waitUntilFinished(1));
    // The client did speak HTTP/2 with it.
    EXPECT_EQ(protocol, "h2");
}

}  // namespace
}  // namespace launcher::net
