/*
 * Checks the main window's canvas against the expected layout table for each platform,
 * test-environment and OpenGL variant. The canvas's widgets must appear in the table's order, each
 * with the table's class, visibility and rectangle, and the version label must carry the matching
 * style sheet and text. Further tests check the starting state of the login form, status labels,
 * progress bar and background loader. A last test checks that the window is still built and placed
 * when the built-in resources are unregistered, then registers them again for the tests that
 * follow.
 */
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/BackgroundImageLoader.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/LoginFrame.h"
#include "launcher/gui/WindowLayout.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "tests/gui/ExpectedLayout.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>

namespace launcher::test {
namespace {

// QString::section with -1 keeps only what follows the last "::", so a namespaced class name such
// as launcher::gui::LoginFrame compares as LoginFrame; a name without "::" comes back whole.
QString shortClassName(const QObject& object) {
    return QString::fromLatin1(object.metaObject()->className()).section(QLatin1String("::"), -1);
}

// The same variant is passed both to the window and to expectedLayout, so the built window and the
// table it is checked against always describe one environment.
struct LayoutCase {
    const char* name;
    Platform platform;
    bool testEnvironment;
    bool openGL;  // only where no OpenGL widget is made: offscreen has none
};

class CanvasLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CanvasLayout, MakesEveryRowInOrderAtItsPlace) {
    const LayoutCase c = GetParam();
    TestWindow t(windowEnvironment(c.platform, c.testEnvironment, c.openGL));
    t.show();
    const std::vector<ExpectedRow> rows = expectedLayout(c.platform, c.testEnvironment, c.openGL);

    // Creation order, which is also the stacking order: later lies above.
    QStringList made;
    // children() yields the canvas's QObject children in creation order; non-widget children are
    // skipped so that only widgets line up against the table rows.
    for (QObject* child : t.canvas()->children()) {
        if (child->isWidgetType())
            made << child->objectName();
    }
    QStringList expected;
    for (const ExpectedRow& row : rows)
        expected << QLatin1String(row.member);
    // Comparing whole name lists catches a missing, extra or reordered widget in one check, before
    // the per-row checks below look each widget up by name.
    EXPECT_EQ(made, expected);

    for (const ExpectedRow& row : rows) {
        SCOPED_TRACE(row.member);
        QWidget* widget = t.widget(row.member);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(shortClassName(*widget), row.className);
        EXPECT_EQ(widget->isHidden(), !row.shown);
        // A top-level widget's geometry is given in screen coordinates rather than canvas
        // coordinates, so a table rectangle cannot be compared with it.
        if (widget->isWindow())
            continue;  // the release-notes popup has a window of its own
        EXPECT_EQ(widget->geometry(), expectedRect(row, *widget));
    }
    // The popup is a window yet stays a child of the canvas, which is why it is among the children
    // listed above and is deleted along with the canvas.
    QWidget* popup = t.widget("showRelease");
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->parentWidget(), t.canvas());

    // Only the version label depends on the test environment.
    QLabel* version = t.canvas()->launcherVersionLabel();
    QString css = QLatin1String(CSS_VERSION_LABEL);
    // QString::replace swaps every occurrence of the colour, so the test-environment style is the
    // normal style with only that colour changed.
    if (c.testEnvironment)
        css.replace(QLatin1String("#d9b67b"), QLatin1String("#ff8c1a"));
    EXPECT_EQ(version->styleSheet(), css);
    // The openGL flag is left out here, so the expected version text cannot differ between the
    // OpenGL and non-OpenGL variants.
    EXPECT_EQ(version->text(),
              windowEnvironment(c.platform, c.testEnvironment).launcherVersionText);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, CanvasLayout,
    ::testing::Values(LayoutCase{"linux", Platform::Linux, false, false},
                      LayoutCase{"windows", Platform::Windows, false, false},
                      LayoutCase{"windows_opengl", Platform::Windows, false, true},
                      LayoutCase{"mac", Platform::Mac, false, false},
                      LayoutCase{"linux_test", Platform::Linux, true, false},
                      LayoutCase{"windows_test", Platform::Windows, true, false},
                      LayoutCase{"mac_test", Platform::Mac, true, false}),
    caseName);

TEST(CanvasLayout, StartsWithAnEmptyFormReadyForTheUsername) {
    TestWindow t;
    t.show();
    gui::SubFrame* canvas = t.canvas();

    EXPECT_EQ(canvas->parentWidget(), t.window());
    EXPECT_EQ(t.window()->centralWidget(), nullptr);
    EXPECT_EQ(canvas->geometry(), QRect(0, 0, 1001, 670));
    EXPECT_TRUE(canvas->hasMouseTracking());
    EXPECT_EQ(shownImage(*canvas), assetImage(gui::DEFAULT_BACKGROUND));
    EXPECT_EQ(shownImage(*t.widget<gui::LoginFrame>("loginFrame")),
              assetImage("assets/LOGIN_FRAME.png"));

    EXPECT_TRUE(canvas->username_input()->hasFocus());
    EXPECT_EQ(canvas->username_input(), canvas->accountBox()->lineEdit());
    EXPECT_EQ(canvas->accountBox()->currentText(), "");
    EXPECT_EQ(canvas->accountBox()->count(), 0);

    QLineEdit* password = canvas->password_input();
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->placeholderText(), "Password");
    EXPECT_EQ(password->styleSheet(), LINE_EDIT_CSS);

    QAction* unlock = canvas->unlockAction();
    EXPECT_FALSE(unlock->isVisible());
    EXPECT_TRUE(password->actions().contains(unlock));
    EXPECT_FALSE(unlock->icon().isNull());

    EXPECT_EQ(canvas->rememberMe()->text(), "Save Login?");
    EXPECT_FALSE(canvas->rememberMe()->isChecked());
    EXPECT_TRUE(canvas->rememberMe()->isEnabled());

    for (QLabel* label : {canvas->updatesLabel(), canvas->gameserverVersionLabel(),
                          canvas->launcherVersionLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->font().pixelSize(), gui::STATUS_FONT_SIZE);
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->font().family(), DISPLAY_FONT);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(canvas->updatesLabel()->text(), "");
    EXPECT_EQ(canvas->updatesLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(canvas->updatesLabel()->styleSheet(), CSS_VERSION_LABEL);
    EXPECT_EQ(canvas->gameserverVersionLabel()->text(), "");
    EXPECT_EQ(canvas->gameserverVersionLabel()->styleSheet(), CSS_VERSION_LABEL);

    QProgressBar* bar = canvas->getDownloadProgressBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), -1);  // reset: no value
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_TRUE(bar->isTextVisible());
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->font().pixelSize(), 15);
    EXPECT_TRUE(bar->font().bold());
    EXPECT_EQ(bar->styleSheet(), CSS_DOWNLOAD_PROGRESS_BAR);

    EXPECT_FALSE(canvas->backgroundLoader()->isRunning());
    // A QThread that was never started reports neither running nor finished; having no parent, it
    // is not deleted through the canvas's QObject tree.
    EXPECT_FALSE(canvas->backgroundLoader()->isFinished()) << "never started";
    EXPECT_EQ(canvas->backgroundLoader()->parent(), nullptr);
}

// With no built-in artwork the window is still built and placed; the
// pictures are empty.
TEST(CanvasLayout, MissingArtworkLeavesEmptyPictures) {
    // The block's checks use EXPECT only, so a failure there cannot return early and skip
    // registerResources, and later tests still find the artwork.
    ASSERT_TRUE(unregisterResources());
    {
        TestWindow t;
        t.show();
        EXPECT_TRUE(t.canvas()->pixmap().isNull());
        auto* frame = t.widget<gui::LoginFrame>("loginFrame");
        EXPECT_TRUE(frame->img_base.isNull());
        // With an empty picture the frame shrinks to 0 by 0, yet it keeps its place, and the
        // account box and close button keep their usual positions.
        EXPECT_EQ(frame->geometry(), QRect(490, 220, 0, 0));
        EXPECT_TRUE(t.canvas()->unlockAction()->icon().pixmap(20).isNull());
        EXPECT_EQ(t.widget("accountBox")->geometry(), QRect(515, 235, 210, 29));
        EXPECT_EQ(t.widget("closeButton")->pos(), QPoint(933, 25));
    }
    EXPECT_TRUE(registerResources());
}

}  // namespace
}  // namespace launcher::test
