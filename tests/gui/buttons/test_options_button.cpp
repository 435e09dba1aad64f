/*
 * Tests the options button on a test main window's canvas: its three looks come from its art, and
 * a click opens the display options dialog modally. clickAndClose registers a whenReady check
 * before clicking, so the check runs while the dialog is open; it records the dialog's parent,
 * title, size, modality, frame, the button's look at that moment and the checked radio choice,
 * then closes the dialog with a click. Each test works in a temporary working folder, where the
 * dialog reads game_api.txt.
 */
#include "launcher/gui/buttons/OptionsButton.h"
#include "launcher/gui/dialogs/OptionsDialog.h"

#include "tests/gui/GuiTest.h"
#include "tests/gui/TestHosts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>

using namespace launcher::gui;
using namespace launcher::test;

namespace {

// Members are built in declaration order, so the working folder is set before the window exists
// and main.canvas already exists when the button is made.
struct OptionsFixture : ::testing::Test {
    OptionsFixture() : button(new OptionsButton(main.canvas)) { main.window.show(); }

    // Clicks the button; while its dialog is open, notes what is shown and
    // closes the dialog with a press and release on its surface.
    void clickAndClose() {
        whenReady([] { return qobject_cast<OptionsDialog*>(QApplication::activeModalWidget()); },
                  [this] {
                      auto* dialog =
                          qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
                      ++opened;
                      seenParent = dialog->parentWidget();
                      seenTitle = dialog->windowTitle();
                      seenSize = dialog->size();
                      seenModality = dialog->windowModality();
                      seenFrameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
                      buttonLook = shownImage(*button);
                      // Cleared on each opening, so a dialog with no checked choice leaves it
                      // empty instead of keeping the previous text.
                      checkedChoice.clear();
                      for (const QRadioButton* choice : dialog->findChildren<QRadioButton*>()) {
                          if (choice->isChecked())
                              checkedChoice = choice->text();
                      }
                      click(dialog);
                  });
        click(button);
    }

    // The dialog keeps its choice in the working folder.
    TempDir folder;
    ScopedWorkingDir cwd{folder.path()};
    TestMainWindow main;
    OptionsButton* button;
    int opened = 0;
    QWidget* seenParent = nullptr;
    QString seenTitle;
    QSize seenSize;
    Qt::WindowModality seenModality = Qt::NonModal;
    bool seenFrameless = false;
    QImage buttonLook;
    QString checkedChoice;
};

// The release at (-4, 4) lies left of the button, so it counts as no click and no dialog opens.
TEST_F(OptionsFixture, LooksFromItsArt) {
    EXPECT_EQ(button->size(), QSize(133, 30));
    EXPECT_EQ(shownImage(*button), assetImage("assets/OPTIONS_NORMAL.png"));
    enter(button);
    EXPECT_EQ(shownImage(*button), assetImage("assets/OPTIONS_ROLLOVER.png"));
    press(button);
    EXPECT_EQ(shownImage(*button), assetImage("assets/OPTIONS_DOWN.png"));
    release(button, Qt::LeftButton, {-4, 4});
    EXPECT_EQ(opened, 0);
}

TEST_F(OptionsFixture, AClickRunsTheDialogModallyUntilItCloses) {
    enter(button);
    clickAndClose();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seenParent, main.canvas);
    EXPECT_EQ(seenTitle, "Display Options");
    EXPECT_EQ(seenSize, QSize(220, 200));
    EXPECT_EQ(seenModality, Qt::ApplicationModal);
    EXPECT_TRUE(seenFrameless);
    EXPECT_EQ(buttonLook, assetImage("assets/OPTIONS_NORMAL.png"))
        << "the normal look while the dialog is open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Each click makes a new dialog, which reads the choice afresh, and a
// closed one does not stay behind.
TEST_F(OptionsFixture, DialogsDoNotPileUp) {
    // Each value is written before its click and the sequence returns to the first choice, so a
    // passing run shows that every new dialog reads the file again.
    const char* stored[] = {"pandadx9", "pandagl", "pandadx9"};
    const char* shown[] = {"DirectX9", "OpenGL", "DirectX9"};
    for (int i = 0; i < 3; ++i) {
        folder.write("game_api.txt", stored[i]);
        clickAndClose();
        EXPECT_EQ(opened, i + 1);
        EXPECT_EQ(checkedChoice, shown[i]);
        // After each close the canvas holds no OptionsDialog child.
        EXPECT_TRUE(main.canvas->findChildren<OptionsDialog*>().isEmpty());
    }
}

}  // namespace
