// The main window's live background: the real canvas, built by its facade,
// over several starts on one data folder, against the loopback service.

#include "launcher/gui/BackgroundImageLoader.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/ServiceGlobals.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <memory>
#include <string>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

QByteArray pictureBytes(QColor colour) {
    QImage image(1001, 670, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(400, 300, 200, 100, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage decoded(const QByteArray& bytes) {
    return QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
}

// The live background service, in development mode over plain HTTP.
struct Service {
    LoopbackServer server;
    std::string picture;

    Service() {
        WebGlobals globals;
        globals.background = server.url("/launcher/bgimg/");
        globals.dev = true;
        setWebGlobals(globals);
    }
    void serve(const QByteArray& bytes) {
        picture = bytes.toStdString();
        server.reply("/launcher/bgimg/", 200, "{\"url\": \"" + server.url("/art/live.png") + "\"}");
        server.reply("/art/live.png", 200, picture);
    }
    void serveNone() { server.reply("/launcher/bgimg/", 404); }
    std::size_t apiRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == "/launcher/bgimg/" ? 1 : 0;
        return count;
    }
};

// One start of the launcher on `data`.
struct Start {
    std::unique_ptr<TestWindow> window;

    explicit Start(const TempDir& data) {
        gui::WindowEnvironment environment = windowEnvironment();
        environment.dataDir = QString::fromStdString(data.str());
        window = std::make_unique<TestWindow>(environment);
    }
    QImage shown() const { return shownImage(*window->canvas()); }
    // Starts the fetch as the core does after the first paint and waits
    // until the loader is done and its answer has been handled.
    void fetch() {
        window->canvas()->loadBackground();
        gui::BackgroundImageLoader* loader = window->canvas()->backgroundLoader();
        ASSERT_TRUE(waitUntil([&] { return loader->isFinished(); }));
        // The answer is queued to the canvas; one more turn of the loop.
        bool handled = false;
        QMetaObject::invokeMethod(
            window->canvas(), [&] { handled = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return handled; }));
    }
};

TEST(WindowBackground, FromTheDefaultArtToTheLivePictureOverStartsAndBack) {
    TempDir data;
    const fs::path cache = data / "launcher_background.img";
    Service service;
    const QImage art = assetImage("assets/DEFAULT_BACKGROUND.png");
    const QByteArray live = pictureBytes(QColor(30, 80, 140));
    service.serve(live);
    LogRecorder log;

    // First start: the default art, then the live picture, cached.
    {
        Start start(data);
        EXPECT_EQ(start.shown(), art);
        EXPECT_FALSE(start.window->canvas()->backgroundRequested());
        start.fetch();
        EXPECT_EQ(start.shown(), decoded(live));
        EXPECT_EQ(readFile(cache), live.toStdString());
        EXPECT_FALSE(fs::exists(data / "launcher_background.img.part"));
        // Once per window, whatever the outcome.
        start.window->canvas()->loadBackground();
        EXPECT_FALSE(start.window->canvas()->backgroundLoader()->isRunning());
        EXPECT_EQ(service.apiRequests(), 1u);
    }

    // Second start: the cached picture from the start; the same picture
    // again is not written.
    {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
        fs::last_write_time(cache, old);
        Start start(data);
        EXPECT_EQ(start.shown(), decoded(live));
        start.fetch();
        EXPECT_EQ(start.shown(), decoded(live));
        EXPECT_EQ(fs::last_write_time(cache), old);
    }

    // A changed picture.
    const QByteArray changed = pictureBytes(QColor(140, 80, 30));
    service.serve(changed);
    {
        Start start(data);
        start.fetch();
        EXPECT_EQ(start.shown(), decoded(changed));
        EXPECT_EQ(readFile(cache), changed.toStdString());
    }

    // No live picture: the default art, and no cache for the next start.
    service.serveNone();
    {
        Start start(data);
        EXPECT_EQ(start.shown(), decoded(changed));
        start.fetch();
        EXPECT_EQ(start.shown(), art);
        EXPECT_FALSE(fs::exists(cache));
    }
    EXPECT_EQ(Start(data).shown(), art);
    EXPECT_TRUE(log.linesStartingWith(":LauncherGUI: Could").empty()) << log.text();
    EXPECT_TRUE(log.linesStartingWith(":LauncherGUI: Background").empty()) << log.text();
}

TEST(WindowBackground, LiveBytesThatAreNoPictureChangeNothing) {
    TempDir data;
    const QByteArray cached = pictureBytes(QColor(10, 120, 60));
    writeFile(data / "launcher_background.img", cached.toStdString());
    Service service;
    service.serve("<html><body>Service unavailable</body></html>");
    LogRecorder log;

    Start start(data);
    start.fetch();

    EXPECT_EQ(start.shown(), decoded(cached));
    EXPECT_EQ(readFile(data / "launcher_background.img"), cached.toStdString());
    EXPECT_EQ(
        log.linesStartingWith(":LauncherGUI: Background"),
        std::vector<std::string>{":LauncherGUI: Background image data could not be decoded."});
}

TEST(WindowBackground, ACacheOfTextOpensWithTheDefaultArtUntilALivePictureReplacesIt) {
    TempDir data;
    writeFile(data / "launcher_background.img", "not a picture");
    Service service;
    const QByteArray live = pictureBytes(QColor(90, 20, 120));
    service.serve(live);

    Start start(data);
    EXPECT_EQ(start.shown(), assetImage("assets/DEFAULT_BACKGROUND.png"));
    start.fetch();
    EXPECT_EQ(start.shown(), decoded(live));
    EXPECT_EQ(readFile(data / "launcher_background.img"), live.toStdString());
}

}  // namespace
}  // namespace launcher::test
