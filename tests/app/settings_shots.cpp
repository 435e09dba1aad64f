// Shows the settings panel (with the launcher's usual rows, the unlock row
// made by a real launcher core, and with many), opened by the gear of the
// real main window, and the display options dialog
// on a real X server (run it under Xvfb), grabs what the server shows and writes
// each as a PNG to look at. It checks that the screen shows the panel's
// frame art, unscaled, wherever the art is opaque and no row covers it, and
// that it shows the options dialog as Qt drew it. Exit code 0 when every
// picture was written and every check passed.
//
//   gui_settings_shots OUTPUT_FOLDER

#include "launcher/app/LauncherCore.h"
#include "launcher/app/SettingsActions.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/dialogs/OptionsDialog.h"
#include "launcher/gui/dialogs/SettingsDialog.h"

#include "tests/app/CoreAppFixture.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/PlainTestProgram.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebEngineEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace launcher;
using namespace launcher::gui;

namespace {

QScreen* screen() {
    return QGuiApplication::primaryScreen();
}

// What the X server shows in the rectangle of `widget`'s window.
QImage onScreen(const QWidget& widget) {
    const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    return screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Pixels of the panel's own surface (no row, title or button over them)
// where the art is opaque and the screen does not show the art's pixel
// for that place.
int frameMismatches(const SettingsDialog& panel, const QImage& shot) {
    const QImage art = QImage(get_path(QString::fromLatin1(SettingsDialog::FRAME_ART)))
                           .convertToFormat(QImage::Format_ARGB32);
    QRegion covered;
    for (const QWidget* child : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        covered += child->geometry();
    const int w = panel.width(), h = panel.height();
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb want = art.pixel(x < w / 2 ? x : art.width() - w + x,
                                        y < h / 2 ? y : art.height() - h + y);
            if (qAlpha(want) == 255 && !covered.contains(QPoint(x, y)) &&
                difference(shot.pixel(x, y), want) > 2)
                ++wrong;
        }
    }
    return wrong;
}

bool waitShown(QWidget& widget) {
    return test::waitUntil(
        [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
}

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what);
    }
}

void save(const QImage& image, const QString& path) {
    check(image.save(path), "writing a picture");
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
}

// Gives the core `actions` and presses the gear, waits until the screen
// shows the panel's frame, then saves what the screen shows of the window.
void shootPanel(test::TestWindow& t, const QList<QAction*>& actions, const QString& path) {
    t.core.actions = actions;
    QTest::mouseClick(t.widget("settingsButton"), Qt::LeftButton);
    SettingsDialog* panel = t.canvas()->findChild<SettingsDialog*>();
    check(panel && waitShown(*panel), "the gear opens the panel");
    if (!panel)
        return;
    // The server shows the frame once Qt's paint has reached it.
    const bool drawn = test::waitUntil(
        [&] { return frameMismatches(*panel, onScreen(*panel)) == 0; }, std::chrono::seconds(5));
    if (!drawn)
        std::fprintf(stderr, "%d frame pixels differ on screen\n",
                     frameMismatches(*panel, onScreen(*panel)));
    check(drawn, "the screen shows the panel's frame art");
    save(onScreen(*t.window()), path);
    const QPointer<SettingsDialog> closing = panel;
    panel->close();
    test::waitUntil([&] { return closing.isNull(); });
}

}  // namespace

int main(int argc, char** argv) {
    const launcher::test::PlainTestProgram program;
    launcher::test::presetWebEngineEnvironment();
    // The application is a launcher core of a system with an unlock
    // service, in a test environment of its own; its window stays hidden.
    const test::CoreAppFixture environment;
    CoreOptions coreOptions;
    coreOptions.platform = Platform::Windows;
    coreOptions.unlockProvider = [](Platform, std::function<quintptr()>) {
        return std::unique_ptr<UnlockProvider>(std::make_unique<test::FakeUnlockProvider>());
    };
    LauncherCore core(coreOptions);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    if (!test::setUpGuiTests())
        return 1;
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The options dialog's file and the settings go to a folder of their own.
    test::TempDir folder;
    const test::ScopedWorkingDir cwd(folder.path());
    QSettings settings(QString::fromStdString((folder / "settings.ini").string()),
                       QSettings::IniFormat);

    test::TestWindow t;
    QCursor::setPos(screen()->geometry().bottomRight());
    t.window()->move(0, 0);
    t.show();
    check(waitShown(*t.window()), "the main window shows");

    // The rows of a launcher with an unlock service, one of them ticked.
    SettingsActionHandlers handlers;
    handlers.makeUnlockAction = [&core](QObject* parent) { return core.makeUnlockAction(parent); };
    handlers.repairGameFiles = handlers.saveSupportBundle = handlers.openLogsFolder = [] {};
    const QList<QAction*> actions = makeSettingsActions(t.window(), settings, handlers);
    shootPanel(t, actions, out + "/settings-panel-few.png");

    // Enough rows to scroll: the usual ones and a dozen more.
    QList<QAction*> many = actions;
    for (int i = 1; i <= 12; ++i) {
        auto* extra = new QAction(QStringLiteral("Extra Setting %1").arg(i), t.window());
        extra->setCheckable(i % 3 == 0);
        extra->setEnabled(i != 4);
        many.append(extra);
    }
    shootPanel(t, many, out + "/settings-panel-many.png");

    // The options dialog runs inside its construction: look while it is open.
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        check(dialog && waitShown(*dialog), "the options dialog shows");
        if (!dialog)
            return;
        const QImage drawn = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        check(test::waitUntil([&] { return onScreen(*dialog) == drawn; }, std::chrono::seconds(5)),
              "the screen shows the options dialog as drawn");
        save(onScreen(*t.window()), out + "/options-dialog.png");
        dialog->close();
    });
    look.start(0);
    OptionsDialog options(t.canvas());

    std::printf("%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
