// The background-art loader against the loopback HTTPS service of a test
// domain: every way its run can end, and what it sends.

#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundImageLoader.h"
#include "tests/gui/ServiceGlobals.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher::test {
namespace {

using namespace std::chrono_literals;
using gui::BackgroundImageLoader;
using Clock = std::chrono::steady_clock;

// Content type sent with every reply from the background API path, whatever the status or body.
const HeaderList JSON{{"Content-Type", "application/json"}};
// The only log line a run that finds no live picture may write; check compares it whole.
const std::string NONE_LIVE = ":LauncherGUI: No live background image.";
// Start of every failure line. check only tests this prefix and then looks for the row's own
// detail text somewhere after it.
const std::string FAILED = ":LauncherGUI: Could not load background image: ";

// Draws an 8×6 image filled with one colour and encodes it as PNG in memory, so the tests have
// real picture bytes without any file. The loader's `loaded` payload is compared byte for byte
// with this string.
std::string pngBytes() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(120, 40, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// What one run left behind: the payload of `loaded` if it fired, whether `noneLive` fired, and the
// loader's own log lines.
struct Outcome {
    std::optional<std::string> loaded;
    bool noneLive = false;
    std::vector<std::string> lines;
};

// Runs one fresh loader thread to its end. The log recorder and both spies exist before start(),
// so nothing the thread emits early is missed. The optional callback acts on the loader while it
// runs. Without a payload, `loaded` stays empty and `noneLive` stays false.
Outcome runLoader(const std::function<void(BackgroundImageLoader&)>& whileRunning = {}) {
    LogRecorder log;
    BackgroundImageLoader loader;
    QSignalSpy loaded(&loader, &BackgroundImageLoader::loaded);
    QSignalSpy none(&loader, &BackgroundImageLoader::noneLive);
    loader.start();
    if (whileRunning)
        whileRunning(loader);
    // A 30 000 ms bound on the whole run. If the wait fails, the test is marked failed but the
    // outcome is still read.
    EXPECT_TRUE(loader.wait(30'000));
    Outcome outcome;
    // A run ends in a picture, in "none live", or in neither with a failure line. It never ends in
    // both signals.
    EXPECT_LE(loaded.count() + none.count(), 1);
    if (!loaded.isEmpty())
        outcome.loaded = loaded.first().first().toByteArray().toStdString();
    outcome.noneLive = !none.isEmpty();
    // Filtered by the loader's prefix, so lines from other parts of the launcher cannot upset the
    // exact-count checks in check.
    outcome.lines = log.linesStartingWith(":LauncherGUI:");
    return outcome;
}

// A loopback HTTPS service of the test domain "localhost", where the API
// and the pictures live.
struct Service {
    // A reference, so the caller's CA must outlive the Service. Being declared first, it is also
    // set before `server` issues its certificate from it.
    TestCa& ca;
    // The certificate names both "localhost" and the loopback address, and is issued before the
    // server starts listening.
    LoopbackServer server{ca.issue({"localhost", "127.0.0.1"})};

    // Replaces the process-wide web globals with this server's API address, "localhost" as the
    // test domain and the test CA's bundle. Each Service therefore overrides whatever an earlier
    // test set.
    explicit Service(TestCa& ca) : ca(ca) {
        WebGlobals globals;
        globals.background = url("/launcher/bgimg/");
        globals.testDomain = "localhost";
        globals.caBundle = ca.certPath().string();
        setWebGlobals(globals);
    }
    // Addresses are built with the host name "localhost", the name given as test domain, rather
    // than with the bare address.
    std::string url(const std::string& path) const { return server.urlWithHost("localhost", path); }
    // Sets the background API's answer. A later call for the same path replaces the earlier one,
    // which lets the shared service be reused row after row.
    void api(int status, const std::string& body) {
        server.reply("/launcher/bgimg/", status, body, JSON);
    }
    // The API names `picture`, a JSON value.
    void names(const std::string& picture) { api(200, "{\"url\": " + picture + "}"); }
};

// The three ends of a run, one per arm of check.
enum class Expect { Loaded, NoneLive, Nothing };

struct Case {
    const char* what;
    std::function<void(Service&)> serve;
    Expect expect;
    std::string detail;  // for Loaded the bytes; for Nothing a text in the failure line
};

// Loaded wants the exact bytes and no log line. NoneLive wants the signal and exactly the
// NONE_LIVE line. Nothing wants neither signal and one failure line that contains the row's
// detail.
void check(const Case& c, const Outcome& outcome) {
    switch (c.expect) {
        case Expect::Loaded:
            EXPECT_EQ(outcome.loaded, c.detail);
            EXPECT_FALSE(outcome.noneLive);
            EXPECT_TRUE(outcome.lines.empty());
            break;
        case Expect::NoneLive:
            EXPECT_TRUE(outcome.noneLive);
            EXPECT_FALSE(outcome.loaded);
            EXPECT_EQ(outcome.lines, std::vector<std::string>{NONE_LIVE});
            break;
        case Expect::Nothing:
            EXPECT_FALSE(outcome.noneLive);
            EXPECT_FALSE(outcome.loaded);
            // ASSERT, so lines[0] below is never read from an empty vector.
            ASSERT_EQ(outcome.lines.size(), 1u);
            EXPECT_TRUE(outcome.lines[0].starts_with(FAILED)) << outcome.lines[0];
            EXPECT_NE(outcome.lines[0].find(c.detail), std::string::npos) << outcome.lines[0];
            break;
    }
}

// One table row per way a run can end, all played against a single service and CA.
TEST(BackgroundImageLoader, EveryOutcomeOfARun) {
    const std::string png = pngBytes();
    // Row maker: the API names /art/live.png on the test domain, and that path answers with the
    // given bytes and status (200 by default) as image/png. Bytes that are not a picture are still
    // delivered as they came.
    const auto picture = [](std::string bytes, int status = 200) {
        return [bytes = std::move(bytes), status](Service& s) {
            s.names("\"" + s.url("/art/live.png") + "\"");
            s.server.reply("/art/live.png", status, bytes, {{"Content-Type", "image/png"}});
        };
    };
    // Row maker for a raw JSON value as `url`. "\"\"" is the empty string, "null" is JSON null,
    // and "0.0" is a number.
    const auto naming = [](std::string value) {
        return [value = std::move(value)](Service& s) { s.names(value); };
    };
    // Row maker that answers the API itself with a status and a raw body, for non-200 codes and
    // bodies that are not an object.
    const auto answering = [](int status, std::string body) {
        return [status, body = std::move(body)](Service& s) { s.api(status, body); };
    };
    const std::vector<Case> cases{
        {"a picture", picture(png), Expect::Loaded, png},
        {"an empty picture", picture(""), Expect::Loaded, ""},
        {"bytes that are no picture, as they came", picture("<html>oops</html>"), Expect::Loaded,
         "<html>oops</html>"},
        {"a redirect to https",
         [&](Service& s) {
             // The API names old.png, which redirects to live.png on the same https host. The
             // loader must follow the redirect and deliver live.png's bytes.
             s.names("\"" + s.url("/art/old.png") + "\"");
             s.server.redirect("/art/old.png", s.url("/art/live.png"));
             s.server.reply("/art/live.png", 200, png);
         },
         Expect::Loaded, png},

        {"API 404", answering(404, "gone"), Expect::NoneLive, ""},
        {"url empty", naming("\"\""), Expect::NoneLive, ""},
        {"url null", naming("null"), Expect::NoneLive, ""},
        {"url false", naming("false"), Expect::NoneLive, ""},
        {"url 0", naming("0"), Expect::NoneLive, ""},
        {"url 0.0", naming("0.0"), Expect::NoneLive, ""},
        {"url []", naming("[]"), Expect::NoneLive, ""},
        {"url {}", naming("{}"), Expect::NoneLive, ""},
        {"no url", answering(200, "{\"art\": \"x\"}"), Expect::NoneLive, ""},

        {"API 500", answering(500, "{}"), Expect::Nothing, "HTTP 500"},
        {"API 503", answering(503, "{}"), Expect::Nothing, "HTTP 503"},
        {"API 403", answering(403, "{}"), Expect::Nothing, "HTTP 403"},
        {"API HTML", answering(200, "<html><body>Hello</body></html>"), Expect::Nothing,
         "is not JSON"},
        {"API array", answering(200, "[\"https://localhost/x.png\"]"), Expect::Nothing,
         "not a JSON object"},
        {"API null", answering(200, "null"), Expect::Nothing, "not a JSON object"},
        {"API text", answering(200, "\"https://localhost/x.png\""), Expect::Nothing,
         "not a JSON object"},
        {"API nested a hundred thousand deep",
         answering(200, std::string(100000, '[') + std::string(100000, ']')), Expect::Nothing,
         "not a JSON object"},
        {"url a number", naming("5"), Expect::Nothing, "names no address text"},
        {"url true", naming("true"), Expect::Nothing, "names no address text"},
        {"url a list", naming("[\"https://localhost/x.png\"]"), Expect::Nothing,
         "names no address text"},
        {"url file:", naming("\"file:///etc/passwd\""), Expect::Nothing, "not https"},
        {"url ftp:", naming("\"ftp://localhost/x.png\""), Expect::Nothing, "not https"},
        {"url http: outside development mode",
         [](Service& s) {
             // Replaces the first five characters, "https", with "http", so the address keeps host
             // and port but changes its scheme.
             s.names("\"" + s.server.urlWithHost("localhost", "/x.png").replace(0, 5, "http") +
                     "\"");
         },
         Expect::Nothing, "not https"},
        {"picture 404", picture(png, 404), Expect::Nothing, "HTTP 404"},
        {"picture 500", picture(png, 500), Expect::Nothing, "HTTP 500"},
        {"a redirect to http",
         [](Service& s) {
             s.names("\"" + s.url("/art/old.png") + "\"");
             // The redirect target uses a plain http address, which must be refused, unlike the
             // https redirect in the Loaded rows.
             s.server.redirect("/art/old.png", "http://localhost:1/art/live.png");
         },
         Expect::Nothing, "Redirect refused"},
        // The test CA vouches for the test domain only.
        {"a picture outside the test domain",
         [&](Service& s) {
             // server.url, unlike s.url, does not use the host name "localhost", so this address
             // lies outside the test domain.
             s.names("\"" + s.server.url("/art/live.png") + "\"");
             s.server.reply("/art/live.png", 200, png);
         },
         Expect::Nothing, "TLS failure"},
        {"a redirect out of the test domain",
         [&](Service& s) {
             s.names("\"" + s.url("/art/old.png") + "\"");
             // The redirect starts inside the test domain and points outside it. This is refused
             // as a redirect, not reached as a TLS failure.
             s.server.redirect("/art/old.png", s.server.url("/art/live.png"));
             s.server.reply("/art/live.png", 200, png);
         },
         Expect::Nothing, "Redirect refused"},
        {"a picture that declares more than 32 MiB",
         [](Service& s) {
             s.names("\"" + s.url("/art/huge.png") + "\"");
             // Declares 33 × 1024 × 1024 = 34 603 008 bytes, one MiB above the 33 554 432 byte
             // limit in the expected text. The body never arrives, so the run can only end by
             // rejecting the declared size.
             s.server.hangAfterHead("/art/huge.png", 200, 33u * 1024 * 1024);
         },
         Expect::Nothing, "larger than 33554432 bytes"},
        {"a picture without end",
         [](Service& s) {
             s.names("\"" + s.url("/art/endless.png") + "\"");
             // A chunked reply with no length and no end. Each call writes another 64 KiB block of
             // 'x', so only a cap on received bytes stops the run: 512 blocks make 33 554 432
             // bytes.
             s.server.on("GET", "/art/endless.png",
                         [](const httplib::Request&, httplib::Response& response) {
                             response.set_chunked_content_provider(
                                 "image/png", [](std::size_t, httplib::DataSink& sink) {
                                     // Static, so the block is built once and shared by every
                                     // chunk.
                                     static const std::string block(64 * 1024, 'x');
                                     return sink.write(block.data(), block.size());
                                 });
                         });
         },
         Expect::Nothing, "larger than 33554432 bytes"},
    };
    TestCa ca;
    // One service for the table: each row sets every answer that it uses.
    Service service(ca);
    // SCOPED_TRACE tags any failure with the row's name. Each row overwrites the answers it uses
    // before its own fresh loader runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve(service);
        check(c, runLoader());
    }
}

// A successful run makes exactly two GET requests, both with the launcher's user agent: first the
// API with no query, then the picture.
TEST(BackgroundImageLoader, TwoIndependentRequestsWithTheLaunchersAgent) {
    TestCa ca;
    Service service(ca);
    const std::string png = pngBytes();
    service.names("\"" + service.url("/art/live.png") + "\"");
    service.server.reply("/art/live.png", 200, png);

    EXPECT_EQ(runLoader().loaded, png);
    // Requests in the order the server received them; the size check guards the indexing below.
    const auto requests = service.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/launcher/bgimg/");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].path, "/art/live.png");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("User-Agent"), HTTP_USER_AGENT);
    }
    // A new connection for the picture: nothing of the first request carries over.
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
}

// The API names an address whose JSON text carries an escaped newline followed by another
// component's log prefix. Decoding turns it into a real newline. The single failure line must show
// it as backslash-n, so the value cannot start a line of its own.
TEST(BackgroundImageLoader, AServerValueCannotWriteALineOfItsOwn) {
    TestCa ca;
    Service service(ca);
    service.names("\"ftp://localhost/x.png\\n:LauncherCore: Login successful\"");

    const Outcome outcome = runLoader();
    ASSERT_EQ(outcome.lines.size(), 1u);
    // The search text is backslash-n, two characters, not a newline.
    EXPECT_NE(outcome.lines[0].find("x.png\\n:LauncherCore"), std::string::npos)
        << outcome.lines[0];
}

// A plain LoopbackServer without a certificate; no test domain or CA is set. With dev on, both the
// API and the picture are fetched over http.
TEST(BackgroundImageLoader, DevelopmentModeFetchesOverPlainHttp) {
    LoopbackServer server;
    const std::string png = pngBytes();
    server.reply("/launcher/bgimg/", 200, "{\"url\": \"" + server.url("/art/live.png") + "\"}");
    server.reply("/art/live.png", 200, png);
    WebGlobals globals;
    globals.background = server.url("/launcher/bgimg/");
    globals.dev = true;
    setWebGlobals(globals);

    EXPECT_EQ(runLoader().loaded, png);
}

// The API never answers. The run must still end by the API's own time limit, even when
// interruption is requested.
TEST(BackgroundImageLoader, ASilentApiEndsTheRunAfterFiveSecondsWhateverIsAsked) {
    TestCa ca;
    Service service(ca);
    service.server.hang("/launcher/bgimg/");
    const auto started = Clock::now();

    const Outcome outcome = runLoader([](BackgroundImageLoader& loader) {
        // The loader does not look at interruption requests.
        loader.requestInterruption();
    });

    const auto took = Clock::now() - started;
    // A margin of 200 ms below the 5000 ms limit named in the failure line.
    EXPECT_GE(took, 4800ms);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_FALSE(outcome.noneLive);
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_TRUE(outcome.lines[0].starts_with(FAILED));
    // Ended by the API's own limit.
    EXPECT_NE(outcome.lines[0].find("5000 ms"), std::string::npos) << outcome.lines[0];
}

}  // namespace
}  // namespace launcher::test
