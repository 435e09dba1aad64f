/*
 * Supplies window environments, shows the facade-built main window and waits for it, types keys
 * through its native window, and checks where a label's text lines stand.
 */
#include "tests/gui/TestWindow.h"

#include "launcher/gui/FittedLabel.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QTest>

namespace launcher::test {

gui::WindowEnvironment windowEnvironment(Platform platform, bool testEnvironment, bool openGL) {
    gui::WindowEnvironment environment;
    environment.platform = platform;
    environment.openGL = openGL;
    environment.launcherVersionText = QStringLiteral("Launcher v1.7.21");
    if (testEnvironment) {
        environment.testDomain = QStringLiteral("qa.velmora.test");
        // A test environment also appends the domain to the version text, which the layout table
        // expects on a second line.
        environment.launcherVersionText += QStringLiteral("  TEST: qa.velmora.test");
    }
    return environment;
}

// `core` is declared before `gui`, so it is already constructed when the facade receives its
// address.
TestWindow::TestWindow(const gui::WindowEnvironment& environment) : gui(&core, environment) {}

void TestWindow::show() {
    window()->show();
    window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window(), launcher::test::FAULT_BOUND_MS));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window(), launcher::test::FAULT_BOUND_MS));
}

void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // A failed ASSERT returns from this function, so a window without a native handle gets no key.
    ASSERT_NE(window->windowHandle(), nullptr);
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void failMissingWidget(const char* name) {
    ADD_FAILURE() << "the canvas has no widget named " << name;
}

bool withinEnds(const gui::FittedLabel& label, const QRectF& line) {
    return line.left() >= label.textArea().left() && line.right() <= label.textArea().right();
}

}  // namespace launcher::test
