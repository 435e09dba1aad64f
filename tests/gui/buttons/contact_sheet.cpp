// Shows every button in its three looks and the check box in its states in
// one window on a real X server (run it under Xvfb), grabs what the server
// shows and writes it as a PNG to look at. At pixel ratio 1 it also checks
// that each button's place on the screen shows exactly its look, so nothing
// is clipped or drawn over. Exit code 0 when the picture was written and
// every check passed.
//
//   gui_contact_sheet OUTPUT.png

#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/buttons/AccountButton.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/LeaderboardsButton.h"
#include "launcher/gui/buttons/MinimizeButton.h"
#include "launcher/gui/buttons/OptionsButton.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/buttons/ReleaseNotesButton.h"
#include "launcher/gui/buttons/SettingsButton.h"
#include "launcher/gui/buttons/SupportButton.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/buttons/WebsiteButton.h"
#include "launcher/gui/buttons/WikiButton.h"

#include "tests/gui/GuiTest.h"
#include "tests/support/PlainTestProgram.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShownOnScreen.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace launcher;
using namespace launcher::gui;

namespace {

const QColor kBackground(38, 27, 18);
const QColor kNoteColour(226, 220, 205);
constexpr int kRowHeight = 52;
constexpr int kFirstColumn = 190;
constexpr int kColumnWidth = 230;

enum class State { Normal, Hover, Pressed };

struct Cell {
    LauncherButton* button;
    bool exact;  // drawn unscaled, so the screen must show the look itself
};

QLabel* note(QWidget* parent, const QString& text, int x, int y, int width = 170) {
    auto* label = new QLabel(text, parent);
    label->setFont(displayFont(15));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kNoteColour.name()));
    label->setGeometry(x, y, width, 30);
    return label;
}

void putIn(State state, LauncherButton* button) {
    switch (state) {
        case State::Normal:
            break;
        case State::Hover:
            test::enter(button);
            break;
        case State::Pressed:
            test::enter(button);
            test::press(button);
            break;
    }
}

// The look as the screen must show it: over the window's background.
QImage composed(const QLabel& label) {
    QImage out(label.size(), QImage::Format_RGB32);
    out.fill(kBackground);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, label.pixmap());
    return out;
}

int worstDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    const test::PlainTestProgram program;
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (!test::setUpGuiTests())
        return 1;
    // Nothing is clicked here, so the sheet needs to host no operation.
    QWidget sheet;
    sheet.setWindowFlags(Qt::FramelessWindowHint);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, kBackground);
    sheet.setPalette(palette);

    const std::vector<std::pair<QString, std::function<LauncherButton*(QWidget*)>>> rows = {
        {"Close", [](QWidget* p) { return new CloseButton(p); }},
        {"Minimise", [](QWidget* p) { return new MinimizeButton(p); }},
        {"Play", [](QWidget* p) { return new PlayButton(p); }},
        {"Play, disabled",
         [](QWidget* p) {
             auto* play = new PlayButton(p);
             play->disable();
             return play;
         }},
        {"Settings gear", [](QWidget* p) { return new SettingsButton(p); }},
        {"Display options", [](QWidget* p) { return new OptionsButton(p); }},
        {"Website", [](QWidget* p) { return new WebsiteButton(p); }},
        {"Support", [](QWidget* p) { return new SupportButton(p); }},
        {"Wiki", [](QWidget* p) { return new WikiButton(p); }},
        {"Manage account", [](QWidget* p) { return new AccountButton(p); }},
        {"Release notes", [](QWidget* p) { return new ReleaseNotesButton(p); }},
        {"Leaderboards", [](QWidget* p) { return new LeaderboardsButton(p); }},
        {"Panel button (200)",
         [](QWidget* p) { return new TextButton(p, "REPAIR GAME FILES...", 200); }},
    };

    int y = 16;
    const State states[] = {State::Normal, State::Hover, State::Pressed};
    const char* stateNames[] = {"normal", "hover", "pressed"};
    for (int column = 0; column < 3; ++column)
        note(&sheet, stateNames[column], kFirstColumn + column * kColumnWidth, y);
    y += 40;

    std::vector<Cell> cells;
    for (const auto& [name, make] : rows) {
        note(&sheet, name, 16, y);
        for (int column = 0; column < 3; ++column) {
            LauncherButton* button = make(&sheet);
            button->move(kFirstColumn + column * kColumnWidth, y);
            cells.push_back({button, !button->hasScaledContents() ||
                                         button->pixmap().size() == button->size()});
            putIn(states[column], button);
        }
        y += kRowHeight;
    }

    const char* boxNames[] = {"unticked", "ticked", "disabled", "ticked, disabled"};
    note(&sheet, "Check box", 16, y + 30);
    for (int column = 0; column < 4; ++column) {
        const int x = kFirstColumn + column * 175;
        note(&sheet, boxNames[column], x, y);
        auto* box = new LauncherCheckBox(QStringLiteral("Save Login?"), &sheet);
        box->setChecked(column == 1 || column == 3);
        box->setEnabled(column < 2);
        box->adjustSize();
        box->move(x, y + 34);
    }
    y += 34 + kRowHeight;
    sheet.resize(kFirstColumn + 3 * kColumnWidth + 20, y);

    // Keep the real pointer off the sheet: its crossings would change looks.
    QScreen* screen = QGuiApplication::primaryScreen();
    QCursor::setPos(screen->geometry().bottomRight());
    sheet.move(0, 0);
    sheet.show();
    if (!test::waitUntil(
            [&] { return sheet.windowHandle() && sheet.windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "the sheet was never shown\n");
        return 1;
    }
    // The server draws what Qt painted some time after the paint.
    const std::optional<QImage> shown = test::shownOnScreen(&sheet);
    if (!shown) {
        std::fprintf(stderr, "the screen never showed the sheet as Qt painted it\n");
        return 1;
    }
    const QImage shot = shown->convertToFormat(QImage::Format_RGB32);
    // On a screen of another pixel ratio (QT_SCALE_FACTOR) the picture is
    // larger, to look at; the looks are compared at ratio 1 only.
    const qreal ratio = sheet.devicePixelRatioF();
    if (shot.size() != (QSizeF(sheet.size()) * ratio).toSize()) {
        std::fprintf(stderr, "grabbed %dx%d, the sheet is %dx%d\n", shot.width(), shot.height(),
                     sheet.width(), sheet.height());
        return 1;
    }
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }

    int failures = 0;
    for (const Cell& cell : cells) {
        if (!cell.exact || ratio != 1.0)
            continue;
        const QImage onScreen = shot.copy(cell.button->geometry());
        const int worst = worstDifference(onScreen, composed(*cell.button));
        if (worst > 2) {
            ++failures;
            std::fprintf(stderr, "%s at (%d, %d) differs from its look by %d\n",
                         cell.button->metaObject()->className(), cell.button->x(), cell.button->y(),
                         worst);
        }
    }
    std::printf("wrote %s (%dx%d), %d of %zu looks differ on screen\n", argv[1], shot.width(),
                shot.height(), failures, cells.size());
    return failures == 0 ? 0 : 1;
}
