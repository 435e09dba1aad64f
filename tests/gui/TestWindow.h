#pragma once

// The real main window built by its facade with a fake core, for tests.

#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/WindowEnvironment.h"
#include "tests/gui/FakeCore.h"
#include "tests/gui/QtPrinters.h"

#include <QRectF>
#include <QWidget>

namespace launcher::gui {
class FittedLabel;
}

namespace launcher::test {

// A window environment for `platform`, with the test domain "qa.velmora.test"
// when `testEnvironment` is set. The offscreen platform has no OpenGL.
gui::WindowEnvironment windowEnvironment(Platform platform = Platform::Linux,
                                         bool testEnvironment = false, bool openGL = false);

class TestWindow {
public:
    explicit TestWindow(const gui::WindowEnvironment& environment = windowEnvironment());

    gui::MainFrame* window() const { return gui.mainFrame(); }
    gui::SubFrame* canvas() const { return gui.mainFrame()->subframe(); }

    // A widget of the canvas by its member name; fails the test when absent.
    template <typename Widget = QWidget>
    Widget* widget(const char* name) const;

    // Shows the window and waits until it is on screen and active.
    void show();

    FakeCore core;
    gui::LauncherGUI gui;
};

// A key typed on the keyboard: delivered through `window`'s native window to
// its focus widget, as the window system delivers it.
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {});

void failMissingWidget(const char* name);

// Whether `line` stands between the ends of `label`'s text area.
bool withinEnds(const gui::FittedLabel& label, const QRectF& line);

template <typename Widget>
Widget* TestWindow::widget(const char* name) const {
    auto* found = canvas()->findChild<Widget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!found)
        failMissingWidget(name);
    return found;
}

}  // namespace launcher::test
