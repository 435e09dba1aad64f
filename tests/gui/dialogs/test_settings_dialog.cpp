#include "launcher/globals/globals.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"

#include "tests/gui/GuiTest.h"
#include "tests/gui/TestHosts.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// An action that tells how many connections listen to its signals, so a
// test sees the panel's connections come and go.
class WatchedAction final : public QAction {
public:
    WatchedAction(const QString& text, bool checkable, QObject* parent) : QAction(text, parent) {
        setCheckable(checkable);
    }
    int toggledListeners() const { return receivers(SIGNAL(toggled(bool))); }
    int enabledListeners() const { return receivers(SIGNAL(enabledChanged(bool))); }
};

// What the core hangs on its actions, recorded.
struct Handled {
    std::vector<bool> toggles;
    int triggers = 0;
};

struct SettingsPanelTest : ::testing::Test {
    SettingsPanelTest() { main.window.show(); }

    // An action owned by the "main window", as the core's are, with a
    // handler of the core on it.
    WatchedAction* action(const QString& text, bool checkable, Handled* handled = nullptr) {
        auto* made = new WatchedAction(text, checkable, &main.window);
        if (handled) {
            QObject::connect(made, &QAction::toggled,
                             [handled](bool on) { handled->toggles.push_back(on); });
            QObject::connect(made, &QAction::triggered, [handled] { ++handled->triggers; });
        }
        return made;
    }

    // Opens a panel as the gear does: over the canvas, window-modal.
    QPointer<SettingsDialog> open(const QList<QAction*>& actions,
                                  Platform platform = CURRENT_PLATFORM) {
        QPointer<SettingsDialog> panel = new SettingsDialog(main.canvas, actions, platform);
        panel->open();
        return panel;
    }

    static QScrollArea* optionsOf(SettingsDialog* panel) {
        return panel->findChild<QScrollArea*>();
    }
    static QList<QWidget*> rowsOf(SettingsDialog* panel) {
        QList<QWidget*> rows;
        QLayout* layout = optionsOf(panel)->widget()->layout();
        for (int i = 0; i < layout->count(); ++i)
            rows.append(layout->itemAt(i)->widget());
        return rows;
    }
    static QLabel* titleOf(SettingsDialog* panel) {
        for (QLabel* label : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->text() == QLatin1String("Launcher Settings"))
                return label;
        }
        return nullptr;
    }

    // Deletes what Qt has scheduled for deletion, as the event loop would.
    static void runDeferredDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TestMainWindow main;
};

// The caption's picture: a row's button must show exactly this.
QImage buttonLook(const QString& caption) {
    const QPixmap blank(get_path(QString::fromLatin1(TextButton::BLANK_BUTTON)));
    return imageOf(TextButton::_render(blank, caption, SettingsDialog::BUTTON_WIDTH, 1));
}

TEST_F(SettingsPanelTest, IsAFramelessTranslucentWindowThatDeletesItselfWhenClosed) {
    const QPointer<SettingsDialog> panel = open({});
    EXPECT_EQ(panel->parentWidget(), main.canvas);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel->windowType(), Qt::Dialog);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel->windowTitle(), "Launcher Settings");
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);

    QLabel* title = titleOf(panel);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font(), displayFont(28));
    EXPECT_EQ(title->styleSheet(), "QLabel { color: #d9b67b; }");
    EXPECT_EQ(title->alignment(), Qt::AlignCenter);
    QScrollArea* options = optionsOf(panel);
    EXPECT_EQ(options->styleSheet(),
              "\nQScrollArea { background: transparent; }\nQScrollBar:vertical {\n    background: "
              "#1d140c;\n    width: 10px;\n    border: 1px solid #5a4a30;\n    border-radius: "
              "4px;\n}\nQScrollBar::handle:vertical {\n    background: #b8913f;\n    "
              "border-radius: 3px;\n    min-height: 24px;\n}\nQScrollBar::handle:vertical:hover { "
              "background: gold; }\nQScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
              "{ height: 0; }\nQScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
              "background: transparent; }\n");
    EXPECT_EQ(options->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(options->widget()->autoFillBackground());
    EXPECT_FALSE(options->viewport()->autoFillBackground());

    panel->close();
    EXPECT_FALSE(panel.isNull()) << "deleted from the event loop, not inside close()";
    runDeferredDeletes();
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(main.window.isVisible());
}

// Check boxes first, each kind in the given order; buttons carry the
// action's text in capitals; every row starts at the column's left edge.
TEST_F(SettingsPanelTest, ShowsCheckableActionsFirstThenButtons) {
    WatchedAction* repair = action("Repair Game Files...", false);
    WatchedAction* beta = action("Beta Launcher Updates", true);
    WatchedAction* logs = action("Open Logs Folder", false);
    WatchedAction* unlock = action("Use Touch ID for Saved Login", true);
    beta->setChecked(true);
    const QPointer<SettingsDialog> panel = open({repair, beta, logs, unlock});

    const QList<QWidget*> rows = rowsOf(panel);
    ASSERT_EQ(rows.size(), 4);
    const struct {
        const char* text;
        bool checked;
    } boxes[] = {{"Beta Launcher Updates", true}, {"Use Touch ID for Saved Login", false}};
    for (int i = 0; i < 2; ++i) {
        auto* box = qobject_cast<LauncherCheckBox*>(rows[i]);
        ASSERT_NE(box, nullptr) << "row " << i;
        EXPECT_EQ(box->text(), boxes[i].text);
        EXPECT_EQ(box->isChecked(), boxes[i].checked);
    }
    const char* captions[] = {"REPAIR GAME FILES...", "OPEN LOGS FOLDER"};
    for (int i = 0; i < 2; ++i) {
        auto* button = qobject_cast<TextButton*>(rows[2 + i]);
        ASSERT_NE(button, nullptr) << "row " << 2 + i;
        EXPECT_EQ(button->size(), QSize(200, 30));
        EXPECT_EQ(shownImage(*button), buttonLook(captions[i])) << captions[i];
    }
    for (QWidget* row : rows)
        EXPECT_EQ(row->x(), 0);
}

// The panel is as tall as its content up to 300 pixels of rows; beyond,
// the rows scroll. Positions follow the panel's margins.
TEST_F(SettingsPanelTest, SizesFollowTheRowsUpToTheOptionsCap) {
    const struct {
        const char* name;
        int boxes;
        int buttons;
        bool scrolls;
    } cases[] = {
        {"none", 0, 0, false},           {"one box", 1, 0, false},
        {"the usual five", 2, 3, false}, {"one button", 0, 1, false},
        {"twelve buttons", 0, 12, true}, {"many of both", 9, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QAction*> actions;
        for (int i = 0; i < c.boxes; ++i)
            actions.append(action(QStringLiteral("Box %1").arg(i), true));
        for (int i = 0; i < c.buttons; ++i)
            actions.append(action(QStringLiteral("Button %1").arg(i), false));
        const QPointer<SettingsDialog> panel = open(actions);
        // The scroll area settles its bars from the layout requests of the show.
        QCoreApplication::sendPostedEvents();

        int rowsHeight = 0;
        for (QWidget* row : rowsOf(panel))
            rowsHeight += row->sizeHint().height();
        rowsHeight += 10 * std::max(0, int(actions.size()) - 1);
        QScrollArea* options = optionsOf(panel);
        EXPECT_EQ(options->height(), std::min(rowsHeight, 300));
        EXPECT_EQ(options->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_FALSE(options->horizontalScrollBar()->isVisible());

        QLabel* title = titleOf(panel);
        EXPECT_EQ(panel->width(), 380);
        EXPECT_EQ(title->geometry(), QRect(50, 34, 306, title->sizeHint().height()));
        // The layout's spacing and the 6 pixels after the title.
        EXPECT_EQ(options->geometry(),
                  QRect(50, title->geometry().bottom() + 1 + 10 + 6, 306, options->height()));
        EXPECT_EQ(panel->height(), options->geometry().bottom() + 1 + 40);
        EXPECT_EQ(panel->minimumSize(), panel->maximumSize()) << "a fixed size";

        if (c.scrolls) {
            // The 10-pixel bar stands at the right edge, in the gutter beside
            // the title's text area, and reaches the last row.
            QScrollBar* bar = options->verticalScrollBar();
            const QRect onPanel(bar->mapTo(panel.data(), QPoint(0, 0)), bar->size());
            EXPECT_EQ(onPanel.width(), 10);
            EXPECT_EQ(onPanel.right(), 355);
            EXPECT_GE(onPanel.left(), 380 - 24 - SettingsDialog::SCROLLBAR_GUTTER);
            EXPECT_EQ(bar->maximum(), rowsHeight - 300);
        }
        panel->close();
    }
}

// A panel keeps its size and rows whatever happens to the actions later.
TEST_F(SettingsPanelTest, KeepsItsSizeWhenActionsChange) {
    WatchedAction* beta = action("Beta Launcher Updates", true);
    const QPointer<SettingsDialog> panel = open({beta});
    const QSize size = panel->size();
    beta->setText(QStringLiteral("A much longer text that no row shows"));
    beta->setEnabled(false);
    beta->setChecked(true);
    EXPECT_EQ(panel->size(), size);
    EXPECT_EQ(qobject_cast<QCheckBox*>(rowsOf(panel)[0])->text(), "Beta Launcher Updates");
}

TEST_F(SettingsPanelTest, ABoxAndItsActionFollowEachOther) {
    Handled handled;
    WatchedAction* beta = action("Beta Launcher Updates", true, &handled);
    const QPointer<SettingsDialog> panel = open({beta});
    auto* box = qobject_cast<QCheckBox*>(rowsOf(panel)[0]);

    click(box);
    EXPECT_TRUE(beta->isChecked());
    click(box);
    EXPECT_FALSE(beta->isChecked());
    EXPECT_EQ(handled.toggles, (std::vector<bool>{true, false})) << "once per tick, no echo";

    // From elsewhere: the Options menu, or the core itself.
    beta->setChecked(true);
    EXPECT_TRUE(box->isChecked());
    beta->setChecked(false);
    EXPECT_FALSE(box->isChecked());
    {
        // A change made with the action's signals blocked reaches no panel.
        const QSignalBlocker blocked(beta);
        beta->setChecked(true);
    }
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(handled.toggles, (std::vector<bool>{true, false, true, false}));
}

TEST_F(SettingsPanelTest, RowsFollowTheirActionsEnabledState) {
    Handled handled;
    WatchedAction* unlock = action("Use Windows Hello for Saved Logins", true, &handled);
    WatchedAction* repair = action("Repair Game Files...", false, &handled);
    unlock->setEnabled(false);
    const QPointer<SettingsDialog> panel = open({unlock, repair});
    const QList<QWidget*> rows = rowsOf(panel);
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_TRUE(rows[1]->isEnabled());

    unlock->setEnabled(true);
    repair->setEnabled(false);
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_FALSE(rows[1]->isEnabled());

    // A disabled button takes no click: no sound, no trigger, panel open.
    const ClickSoundCounter sounds;
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {},
                      rows[1]->mapTo(panel.data(), rows[1]->rect().center()));
    EXPECT_EQ(sounds.count(), 0);
    EXPECT_EQ(handled.triggers, 0);
    EXPECT_TRUE(panel->isVisible());
}

// The panel is gone from the screen before the action's handler runs, so a
// confirmation box that the handler shows stands alone; the panel itself is
// deleted only once the event loop has it again.
TEST_F(SettingsPanelTest, AButtonRowClosesThePanelBeforeItsActionRuns) {
    WatchedAction* repair = action("Repair Game Files...", false);
    const QPointer<SettingsDialog> panel = open({repair});
    bool panelVisibleInHandler = true;
    bool panelAliveInHandler = false;
    bool boxIsModal = false;
    bool panelVisibleDuringBox = true;
    bool panelAliveDuringBox = false;
    int runs = 0;
    QObject::connect(repair, &QAction::triggered, [&] {
        ++runs;
        panelVisibleInHandler = panel->isVisible();
        panelAliveInHandler = !panel.isNull();
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            boxIsModal = box != nullptr;
            panelAliveDuringBox = !panel.isNull();
            panelVisibleDuringBox = panel && panel->isVisible();
            if (box)
                box->button(QMessageBox::No)->click();
        });
        QMessageBox::question(&main.window, QStringLiteral("Repair"),
                              QStringLiteral("Repair the game files?"));
    });

    click(rowsOf(panel)[0]);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(panelVisibleInHandler);
    EXPECT_TRUE(panelAliveInHandler);
    EXPECT_TRUE(boxIsModal);
    EXPECT_FALSE(panelVisibleDuringBox);
    EXPECT_TRUE(panelAliveDuringBox) << "the clicked row's panel is deleted after the click";
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
}

// Rows go with the panel and take their connections with them; the actions
// and the core's own connections stay for the next panel, which starts
// from the actions' current state.
TEST_F(SettingsPanelTest, AClosedPanelLeavesTheActionsAsTheyWere) {
    Handled handled;
    WatchedAction* beta = action("Beta Launcher Updates", true, &handled);
    WatchedAction* logs = action("Open Logs Folder", false, &handled);
    const int coreToggled = beta->toggledListeners();
    QPointer<SettingsDialog> panel = open({beta, logs});
    EXPECT_EQ(beta->toggledListeners(), coreToggled + 1);
    EXPECT_EQ(beta->enabledListeners(), 1);
    EXPECT_EQ(logs->enabledListeners(), 1);

    panel->close();
    runDeferredDeletes();
    ASSERT_TRUE(panel.isNull());
    EXPECT_EQ(beta->toggledListeners(), coreToggled);
    EXPECT_EQ(beta->enabledListeners(), 0);
    EXPECT_EQ(logs->enabledListeners(), 0);

    beta->setChecked(true);
    beta->setEnabled(false);
    logs->setEnabled(false);
    logs->setEnabled(true);
    EXPECT_EQ(handled.toggles, (std::vector<bool>{true}));

    panel = open({beta, logs});
    const QList<QWidget*> rows = rowsOf(panel);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(rows[0])->isChecked());
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_TRUE(rows[1]->isEnabled());
}

TEST_F(SettingsPanelTest, TheWaysItCloses) {
    const struct {
        const char* name;
        std::function<void(SettingsDialog*)> close;
        QDialog::DialogCode result;
    } cases[] = {
        {"close button", [](SettingsDialog* panel) { click(panel->findChild<CloseButton*>()); },
         QDialog::Rejected},
        {"Escape in a row",
         [](SettingsDialog* panel) {
             QWidget* box = rowsOf(panel)[0];
             box->setFocus();
             QTest::keyClick(box, Qt::Key_Escape);
         },
         QDialog::Rejected},
        {"button row", [](SettingsDialog* panel) { click(rowsOf(panel)[1]); }, QDialog::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handled handled;
        const QPointer<SettingsDialog> panel = open(
            {action("Beta Launcher Updates", true), action("Open Logs Folder", false, &handled)});
        c.close(panel);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->result(), c.result);
        EXPECT_EQ(handled.triggers, c.result == QDialog::Accepted ? 1 : 0);
        EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
        EXPECT_TRUE(main.window.isVisible()) << "only the panel closes";
    }
}

TEST_F(SettingsPanelTest, TheCloseButtonStandsInTheCornerOfItsSystem) {
    const struct {
        Platform platform;
        QPoint at;
    } cases[] = {
        {Platform::Windows, {340, 12}},
        {Platform::Linux, {340, 12}},
        {Platform::Mac, {12, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.platform));
        const QPointer<SettingsDialog> panel = open({}, c.platform);
        auto* close = panel->findChild<CloseButton*>();
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->geometry(), QRect(c.at, QSize(28, 28)));
        panel->close();
    }
}

// A left press on the panel's own surface hands the move to the window
// system; other buttons, and presses that a row or the close button takes,
// do not.
TEST_F(SettingsPanelTest, ALeftPressOnTheFrameMovesThePanel) {
    WatchedAction* beta = action("Beta Launcher Updates", true);
    WatchedAction* logs = action("Open Logs Folder", false);
    const QPointer<SettingsDialog> panel = open({beta, logs});
    ASSERT_TRUE(waitUntil([&] { return panel->windowHandle() != nullptr; }));
    std::vector<QWidget*> moved;
    panel->setSystemMoveForTesting([&](QWidget* widget) {
        moved.push_back(widget);
        return true;
    });
    const QList<QWidget*> rows = rowsOf(panel);
    const auto centreOf = [&](QWidget* widget) {
        return widget->mapTo(panel.data(), widget->rect().center());
    };
    const struct {
        const char* name;
        Qt::MouseButton button;
        QPoint at;
        bool moves;
    } cases[] = {
        {"left on the frame", Qt::LeftButton, {20, panel->height() / 2}, true},
        {"right on the frame", Qt::RightButton, {20, panel->height() / 2}, false},
        {"middle on the frame", Qt::MiddleButton, {20, panel->height() / 2}, false},
        {"left in the bottom margin", Qt::LeftButton, {190, panel->height() - 5}, true},
        {"left on a check box", Qt::LeftButton, centreOf(rows[0]), false},
        {"left on a button row", Qt::LeftButton, centreOf(rows[1]), false},
        {"left on the close button", Qt::LeftButton, centreOf(panel->findChild<CloseButton*>()),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moved.clear();
        QTest::mousePress(panel->windowHandle(), c.button, {}, c.at);
        EXPECT_EQ(moved, c.moves ? std::vector<QWidget*>{panel.data()} : std::vector<QWidget*>{});
        // Released away from every row, so nothing is clicked.
        QTest::mouseRelease(panel->windowHandle(), c.button, {}, {20, panel->height() / 2});
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(beta->isChecked());
}

// Each quarter of the panel shows the same-sized corner of the art,
// unscaled: panel pixel (x, y) is art pixel (x, y) in the top-left quarter
// and counts from the art's far edges in the others.
TEST_F(SettingsPanelTest, TheFrameIsPaintedFromFourUnscaledCorners) {
    const QImage art = assetImage(QString::fromLatin1(SettingsDialog::FRAME_ART))
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(art.size(), QSize(500, 580));
    SettingsDialog usual(main.canvas, {action("Beta Launcher Updates", true),
                                       action("Repair Game Files...", false)});
    const QSize sizes[] = {usual.size(), {380, 200}, {380, 201}, {380, 437}, {381, 300}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        usual.setFixedSize(size);
        // The panel's own painting, without its rows and buttons.
        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        usual.render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);

        const int w = size.width(), h = size.height();
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int ax = x < w / 2 ? x : art.width() - w + x;
                const int ay = y < h / 2 ? y : art.height() - h + y;
                wrong += painted.pixel(x, y) != art.pixel(ax, ay);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(qAlpha(painted.pixel(0, 0)), 0) << "the art's corners stay transparent";
    }
}

}  // namespace
