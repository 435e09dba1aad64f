#pragma once

// Hosts of the window buttons for tests: a main window with its canvas, the
// settings panel and the release-notes popup, reduced to what their buttons
// call. The header-only ones serve the web-view tests too.

#include "launcher/gui/buttons/ButtonHost.h"

#include <QDialog>
#include <QLabel>
#include <QStringList>

namespace launcher::test {

// The main window and its canvas. shutdown() closes the window and then
// stands for the launcher core's shut-down by counting it.
class TestCanvas final : public QLabel, public gui::ButtonHost {
public:
    explicit TestCanvas(QWidget* window);

    void shutdown() override;
    void minimize() override;
    void showSettings() override { ++settingsShown; }
    void handleEnterKey() override { ++enterKeys; }

    QWidget* const window;
    int coreShutdowns = 0;
    int settingsShown = 0;
    int enterKeys = 0;
};

// A frameless 1001 x 670 window whose canvas hosts the buttons.
class TestMainWindow final {
public:
    TestMainWindow();
    QWidget window;
    TestCanvas* canvas;
};

// A dialog whose close button closes only the dialog.
class TestDialogHost final : public QDialog, public gui::ButtonHost {
public:
    TestDialogHost(QWidget* parent, int width, int height);
    void shutdown() override { close(); }
};

// A window's canvas that takes what its buttons and web views would put on
// the status line.
class StatusHost final : public QLabel, public gui::ButtonHost {
public:
    void showStatus(const QString& text) override { shown << text; }
    QStringList shown;
};

// A host that offers none of the operations.
class EmptyHost final : public QWidget, public gui::ButtonHost {};

}  // namespace launcher::test
