/*
 * Drives the launcher button's pointer handling through a subclass whose three looks are solid
 * colours, so the shown look can be read back from one pixel. A table of cases sends enter, leave,
 * press, release and double-click steps, checks the look after each, and compares the totals of
 * on_click calls and click sounds. Other tests check that mouse presses and releases stop at the
 * button where a plain label passes them to its parent, what construction sets, that replaced
 * looks apply at the next event, and the process-wide click sound, which a fixture removes around
 * each test.
 */
#include "launcher/gui/buttons/LauncherButton.h"

#include "tests/gui/GuiTest.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSoundEffect>

#include <string>
#include <vector>

using namespace launcher::gui;
using namespace launcher::test;

namespace {

// None stands for a null pixmap or a corner colour that matches none of the three looks.
enum class Look { Base, Over, Clicked, None };

// The defaults give a full, enabled button; a case drops a look by leaving it a null pixmap, or
// switches the button off.
struct Config {
    bool hasOver = true;
    bool hasClicked = true;
    bool enabled = true;
};

// Every look is 40 x 20, the size that kOutside, kLastPixel and kJustPast are measured against.
QPixmap solid(QColor color) {
    QPixmap pixmap(40, 20);
    pixmap.fill(color);
    return pixmap;
}

// A button with three plain looks, one colour each, that counts its clicks.
class TestButton final : public LauncherButton {
public:
    // The looks are set straight into the base class's fields, and the button starts on the base
    // look and at its size, so its geometry is 40 x 20 from the start.
    TestButton(QWidget* parent, Config config) : LauncherButton(parent) {
        img_base = solid(Qt::red);
        img_over = config.hasOver ? solid(Qt::green) : QPixmap();
        img_clicked = config.hasClicked ? solid(Qt::blue) : QPixmap();
        enabled = config.enabled;
        setPixmap(img_base);
        resize(img_base.size());
    }

    // Only pixel (0, 0) is read, which is enough because each look is a single colour.
    Look look() const {
        const QImage shown = pixmap().toImage();
        if (shown.isNull())
            return Look::None;
        const QColor c = shown.pixelColor(0, 0);
        if (c == Qt::red)
            return Look::Base;
        if (c == Qt::green)
            return Look::Over;
        if (c == Qt::blue)
            return Look::Clicked;
        return Look::None;
    }

    int clicks = 0;

protected:
    // Each call adds one, and LooksClicksAndSound compares the total with Case::clicks.
    void on_click() override { ++clicks; }
};

// Records every mouse press, release and double click that reaches it.
class RecordingParent final : public QWidget {
public:
    // PressesAndReleasesNeverReachTheParent expects exactly four entries here, all from the plain
    // label.
    std::vector<QEvent::Type> seen;

protected:
    void mousePressEvent(QMouseEvent* e) override { seen.push_back(e->type()); }
    void mouseReleaseEvent(QMouseEvent* e) override { seen.push_back(e->type()); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { seen.push_back(e->type()); }
};

enum class Act { Enter, Leave, Press, Release, DoubleClick };

struct Step {
    Act act;
    Look after;
    Qt::MouseButton button = Qt::LeftButton;
    QPointF pos = {-1, -1};  // the middle
};

struct Case {
    std::string name;
    Config config;
    std::vector<Step> steps;
    // Totals after the last step: on_click calls, and click sounds counted from the moment the
    // counter is made.
    int clicks;
    int sounds;
};

const QPointF kOutside(55, 10);        // right of the 40 x 20 button
const QPointF kLastPixel(39.4, 19.4);  // rounds to (39, 19), the last pixel inside
const QPointF kJustPast(39.6, 10);     // rounds to x = 40, outside

// DoubleClick sends only the double-click press, so every case that uses it follows it with its
// own Release; only press and release take the step's button and position.
void perform(TestButton& button, const Step& step) {
    switch (step.act) {
        case Act::Enter:
            enter(&button);
            break;
        case Act::Leave:
            leave(&button);
            break;
        case Act::Press:
            press(&button, step.button, step.pos);
            break;
        case Act::Release:
            release(&button, step.button, step.pos);
            break;
        case Act::DoubleClick:
            doubleClickPress(&button, step.button);
            break;
    }
}

// In this table a left press makes the sound and a left release inside the 40 x 20 area makes the
// click. For example, kJustPast at 39.6 rounds to x = 40, so that case expects one sound and no
// click, while kLastPixel rounds to (39, 19) and counts one click. Without a pressed look, a press
// neither changes the look nor makes a sound.
const std::vector<Case> kCases = {
    {"press and release inside",
     {},
     {{Act::Enter, Look::Over}, {Act::Press, Look::Clicked}, {Act::Release, Look::Over}},
     1,
     1},
    {"press inside, release outside",
     {},
     {{Act::Enter, Look::Over},
      {Act::Press, Look::Clicked},
      {Act::Release, Look::Base, Qt::LeftButton, kOutside}},
     0,
     1},
    {"leave and come back while held",
     {},
     {{Act::Press, Look::Clicked},
      {Act::Leave, Look::Clicked},
      {Act::Enter, Look::Clicked},
      {Act::Release, Look::Over}},
     1,
     1},
    {"release on the last pixel inside",
     {},
     {{Act::Press, Look::Clicked}, {Act::Release, Look::Over, Qt::LeftButton, kLastPixel}},
     1,
     1},
    {"release just past the edge",
     {},
     {{Act::Press, Look::Clicked}, {Act::Release, Look::Base, Qt::LeftButton, kJustPast}},
     0,
     1},
    {"right button",
     {},
     {{Act::Press, Look::Base, Qt::RightButton}, {Act::Release, Look::Base, Qt::RightButton}},
     0,
     0},
    {"middle button while hovered",
     {},
     {{Act::Enter, Look::Over},
      {Act::Press, Look::Over, Qt::MiddleButton},
      {Act::Release, Look::Over, Qt::MiddleButton}},
     0,
     0},
    {"right release during a left press",
     {},
     {{Act::Press, Look::Clicked},
      {Act::Release, Look::Clicked, Qt::RightButton},
      {Act::Release, Look::Over}},
     1,
     1},
    {"release without a press", {}, {{Act::Enter, Look::Over}, {Act::Release, Look::Over}}, 0, 0},
    {"a double click is two clicks",
     {},
     {{Act::Press, Look::Clicked},
      {Act::Release, Look::Over},
      {Act::DoubleClick, Look::Clicked},
      {Act::Release, Look::Over}},
     2,
     2},
    {"no pressed look",
     {true, false, true},
     {{Act::Enter, Look::Over}, {Act::Press, Look::Over}, {Act::Release, Look::Over}},
     0,
     0},
    {"no hover look",
     {false, true, true},
     {{Act::Enter, Look::Base}, {Act::Press, Look::Clicked}, {Act::Release, Look::Base}},
     1,
     1},
    {"switched off",
     {true, true, false},
     {{Act::Enter, Look::Base},
      {Act::Press, Look::Base},
      {Act::Leave, Look::Base},
      {Act::Release, Look::Clicked},
      {Act::Enter, Look::Clicked},
      {Act::Leave, Look::Clicked}},
     0,
     0},
};

// Each case gets a new parent and button, and the counter starts after show(), so no case inherits
// another's clicks or sounds.
TEST(LauncherButton, LooksClicksAndSound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        TestButton button(&parent, c.config);
        parent.show();
        const ClickSoundCounter sounds;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            perform(button, step);
            EXPECT_EQ(button.look(), step.after);
        }
        EXPECT_EQ(button.clicks, c.clicks);
        EXPECT_EQ(sounds.count(), c.sounds);
    }
}

// The same sequences on the button and, for comparison, on a plain label:
// the label passes what it does not take on to the parent, the button never.
TEST(LauncherButton, PressesAndReleasesNeverReachTheParent) {
    // Nine runs: full, switched off and without a pressed look, each with the left, right and
    // middle button.
    for (const Config config : {Config{}, Config{true, true, false}, Config{true, false, true}}) {
        for (const Qt::MouseButton which : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(std::to_string(which));
            RecordingParent parent;
            TestButton button(&parent, config);
            QLabel plain(&parent);
            plain.resize(40, 20);
            parent.show();
            // Each widget gets a press, a release, a double-click press and a release; of those
            // eight events, only the label's four may reach the parent.
            for (QWidget* target :
                 {static_cast<QWidget*>(&button), static_cast<QWidget*>(&plain)}) {
                press(target, which);
                release(target, which);
                doubleClickPress(target, which);
                release(target, which);
            }
            EXPECT_EQ(parent.seen.size(), 4u) << "only the plain label's four events";
        }
    }
}

// A bare LauncherButton is built without any looks, so no pixmap is shown yet.
TEST(LauncherButton, ConstructionSetsTheLabelUp) {
    QWidget parent;
    LauncherButton button(&parent);
    EXPECT_EQ(button.parentWidget(), &parent);
    EXPECT_TRUE(button.hasMouseTracking());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.styleSheet(), "background:transparent;");
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(button.pixmap().isNull());
}

// The colours are read with shownImage because look() knows only red, green and blue; setting the
// new looks leaves the base look on show until enter.
TEST(LauncherButton, NewLooksTakeEffectAtTheNextEvent) {
    QWidget parent;
    TestButton button(&parent, {});
    parent.show();
    button.SetHoverBitmap(solid(Qt::yellow));
    button.SetDepressedBitmap(solid(Qt::cyan));
    EXPECT_EQ(button.look(), Look::Base);
    enter(&button);
    EXPECT_EQ(shownImage(button).pixelColor(0, 0), QColor(Qt::yellow));
    press(&button);
    EXPECT_EQ(shownImage(button).pixelColor(0, 0), QColor(Qt::cyan));
}

// The click sound is the process's, made at the first click of any button:
// each test here starts before that first click. It goes only once its
// sample has loaded: one that goes while it loads leaves the sample in Qt's
// cache for the process, and the next click sound would start loaded (with
// no audio device, a loaded sound tells its sink's volume, 1.0).
class ClickSound : public ::testing::Test {
protected:
    // Removing the effect both before and after keeps each test starting with no click sound made.
    void SetUp() override { removeTheClickSound(); }
    void TearDown() override { removeTheClickSound(); }

    // Every effect under qApp is waited on until it stops loading before the reset, for the reason
    // in the class comment; a failed wait returns early and skips the reset.
    static void removeTheClickSound() {
        for (const QSoundEffect* sound : qApp->findChildren<QSoundEffect*>())
            ASSERT_TRUE(waitUntil([sound] { return sound->status() != QSoundEffect::Loading; }));
        resetClickSoundForTesting();
    }
};

// The first click makes the effect, clickSound() then hands back that same object each time, and a
// second click makes no other.
TEST_F(ClickSound, FirstPressMakesTheOneSharedEffect) {
    ASSERT_TRUE(qApp->findChildren<QSoundEffect*>().isEmpty());
    QWidget parent;
    TestButton button(&parent, {});
    click(&button);
    const auto made = qApp->findChildren<QSoundEffect*>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(clickSound(), made.front());
    EXPECT_EQ(clickSound(), clickSound());
    click(&button);
    EXPECT_EQ(qApp->findChildren<QSoundEffect*>().size(), 1);
}

// Calling clickSound() here makes the effect without any click; the wait ends once loading stops
// either way, so the last check tells Ready apart from Error.
TEST_F(ClickSound, IsTheBuiltInClickAtATenthOfFullVolume) {
    QSoundEffect* sound = clickSound();
    EXPECT_EQ(sound->parent(), qApp);
    EXPECT_EQ(sound->source(), QUrl::fromLocalFile(":/WAV/assets/click.wav"));
    EXPECT_FLOAT_EQ(sound->volume(), 0.1f);
    EXPECT_TRUE(waitUntil([&] {
        return sound->status() != QSoundEffect::Loading && sound->status() != QSoundEffect::Null;
    }));
    EXPECT_EQ(sound->status(), QSoundEffect::Ready);
}

}  // namespace
