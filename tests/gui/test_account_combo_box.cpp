/*
 * Drives an AccountComboBox on a shown top-level window and checks its rows, its field text, its
 * signals, its forget menu, its keys and its drawing, plus the AccountListDelegate that paints the
 * separator row. Each test builds a fresh Form, hands setAccounts a list of names, an optional
 * current text and a limit, and compares what the model holds with rows built by expectedRows.
 * Tests that act on the list open it with showPopup first. Effects that come on a later pass of
 * the event loop are awaited with waitUntil or waitForSignals rather than read at once.
 */
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/AccountListDelegate.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace launcher::test {
namespace {

using gui::AccountComboBox;
using gui::AccountListDelegate;

// A box on a shown top-level window, as on the login form.
struct Form {
    // The box is a child of window, so the window owns and deletes it. The 210 x 29 geometry is
    // the size the arrow pixel coordinates further down are worked out for. Keys sent with typeKey
    // and the focus checks need an active window. EXPECT rather than ASSERT lets construction
    // finish and only records a timeout.
    Form() : box(new AccountComboBox(&window)) {
        window.resize(400, 300);
        box->setGeometry(20, 20, 210, 29);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, launcher::test::FAULT_BOUND_MS));
    }
    // Declared before box so it is constructed first; the initializer of box takes its address.
    QWidget window;
    AccountComboBox* box;
};

// Returns player1 to playerN; for example names(3) gives player1, player2, player3, and zero gives
// an empty list.
QStringList names(int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("player%1").arg(i);
    return list;
}

// One row the box's model should hold; enabled is false for the separator and for the full-list
// notes.
struct ExpectedRow {
    QString text;
    QString kind;  // empty for the separator
    bool enabled;
};

// Builds one enabled account row per name, then a disabled separator, then the tail rows. A tail
// row is the enabled add row only when its text equals ADD_ACCOUNT_TEXT; any other text becomes a
// disabled full-list note. Example: two names with the add tail give player1, player2, separator,
// add, with add at index 3.
std::vector<ExpectedRow> expectedRows(const QStringList& accounts, const QStringList& tail) {
    std::vector<ExpectedRow> rows;
    for (const QString& name : accounts)
        rows.push_back({name, gui::KIND_ACCOUNT, true});
    // With no accounts the expected list stops here, with no separator and no tail, so an empty
    // box has no rows at all.
    if (accounts.isEmpty())
        return rows;
    rows.push_back({QString(), QString(), false});
    for (const QString& text : tail) {
        const bool add = text == gui::ADD_ACCOUNT_TEXT;
        rows.push_back({text, add ? gui::KIND_ADD : gui::KIND_FULL, add});
    }
    return rows;
}

// accounts is how many names to save, limit the cap handed to setAccounts, and full whether the
// list must end with the two notes instead of the add row.
struct RowsCase {
    const char* name;
    int accounts;
    int limit;
    bool full;
};

class AccountRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(AccountRows, FollowTheListAndTheLimit) {
    const RowsCase c = GetParam();
    Form form;
    AccountComboBox& box = *form.box;
    const QStringList accounts = names(c.accounts);
    box.setAccounts(accounts, {}, c.limit);

    // A full list ends with two notes, the first naming the limit, for example Max 5 logins
    // saved.; any other list ends with the single add row.
    const QStringList tail = c.full
                                 ? QStringList{QStringLiteral("Max %1 logins saved.").arg(c.limit),
                                               QStringLiteral("Right-click one to forget it.")}
                                 : QStringList{gui::ADD_ACCOUNT_TEXT};
    const std::vector<ExpectedRow> rows = expectedRows(accounts, tail);
    // ASSERT so a wrong count never reads past the end of rows in the loop below.
    ASSERT_EQ(box.count(), static_cast<int>(rows.size()));
    const auto* model = qobject_cast<QStandardItemModel*>(box.model());
    for (int row = 0; row < box.count(); ++row) {
        SCOPED_TRACE(row);
        const ExpectedRow& want = rows[row];
        const QModelIndex index = model->index(row, 0);
        EXPECT_EQ(box.itemText(row), want.text);
        EXPECT_EQ(index.data(gui::KIND_ROLE).toString(), want.kind);
        const bool separator = want.kind.isEmpty();
        EXPECT_EQ(AccountListDelegate::isSeparator(index), separator);
        EXPECT_EQ(model->flags(index).testFlag(Qt::ItemIsEnabled), want.enabled);
        // The add row and the notes must carry an italic font; account rows and the separator must
        // carry no font role at all.
        const bool italic = !separator && want.kind != gui::KIND_ACCOUNT;
        EXPECT_EQ(index.data(Qt::FontRole).isValid(), italic);
        if (italic) {
            EXPECT_TRUE(index.data(Qt::FontRole).value<QFont>().italic());
        }
        if (want.kind == gui::KIND_FULL) {
            EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), gui::FULL_TEXT_COLOR);
            EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), gui::ACCOUNTS_FULL_TIP);
        } else if (want.kind == gui::KIND_ADD) {
            EXPECT_FALSE(index.data(Qt::ForegroundRole).isValid());
            EXPECT_EQ(index.data(Qt::ToolTipRole).toString(),
                      "Log in with another account and save it too");
        } else {
            EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid());
        }
    }
    EXPECT_EQ(box.accounts(), accounts);
    // hasAccounts is the property the style sheet keys on, so it must follow whether any name was
    // given.
    EXPECT_EQ(box.property("hasAccounts").toBool(), c.accounts > 0);

    // The popup must fit the wider italic note plus 24 pixels; for example notes 150 and 190
    // pixels wide give a minimum width of 214. Showing the popup then checks the real width
    // honours that minimum.
    if (c.full) {
        QFont italic = box.font();
        italic.setItalic(true);
        const QFontMetrics metrics(italic);
        const int widest =
            std::max(metrics.horizontalAdvance(tail[0]), metrics.horizontalAdvance(tail[1]));
        EXPECT_EQ(box.view()->minimumWidth(), widest + 24);
        box.showPopup();
        EXPECT_GE(box.view()->width(), widest + 24);
        box.hidePopup();
    } else {
        // Lists that are not full leave the view's minimum width at 0.
        EXPECT_EQ(box.view()->minimumWidth(), 0);
    }
}

// Covers no account, one, one below the limit, exactly at the limit and beyond it, and a limit of
// 0, under which seven names still end with the add row.
INSTANTIATE_TEST_SUITE_P(Lists, AccountRows,
                         ::testing::Values(RowsCase{"none", 0, 5, false},
                                           RowsCase{"one", 1, 5, false},
                                           RowsCase{"four_of_five", 4, 5, false},
                                           RowsCase{"five_of_five", 5, 5, true},
                                           RowsCase{"six_of_five", 6, 5, true},
                                           RowsCase{"seven_without_limit", 7, 0, false}),
                         caseName);

// A fresh box must behave as a bare username field: editable, inserting nothing, with a left text
// margin of minus FIELD_INDENT, no rows and hasAccounts false.
TEST(AccountComboBox, StartsAsAnEmptyUsernameField) {
    Form form;
    AccountComboBox& box = *form.box;
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(box.maxVisibleItems(), 10);
    EXPECT_EQ(box.lineEdit()->placeholderText(), "Username");
    EXPECT_EQ(box.lineEdit()->textMargins(), QMargins(-gui::FIELD_INDENT, 0, 0, 0));
    EXPECT_EQ(box.property("hasAccounts"), QVariant(false));
    EXPECT_EQ(box.styleSheet(), gui::CSS_ACCOUNT_BOX);
    EXPECT_EQ(box.toolTip(), "Saved logins: right-click one in the list to forget it.");
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(gui::ADD_ACCOUNT_TEXT, QString::fromUtf8("Add another account\u2026"));

    // Typed text is never added as a row.
    box.lineEdit()->setFocus();
    // Return after typing must leave the row count at 0 while the typed text stays in the field.
    QTest::keyClicks(box.lineEdit(), "newplayer");
    typeKey(&form.window, Qt::Key_Return);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentText(), "newplayer");
}

TEST(AccountComboBox, StyleSheetCarriesTheFontAndColour) {
    const QString css = gui::CSS_ACCOUNT_BOX;
    // No %( may remain anywhere in the finished sheet.
    EXPECT_FALSE(css.contains("%(")) << css.toStdString();
    // The box, its line edit, its list and the list's forget menu.
    EXPECT_EQ(css.count("font-family: Times New Roman;"), 4);
    // With no accounts the drop-down is zero pixels wide, so no arrow area shows beside the field.
    EXPECT_TRUE(css.contains("QComboBox[hasAccounts=\"false\"]::drop-down { width: 0px; }"));
    EXPECT_TRUE(
        css.contains("QComboBox QAbstractItemView::item:hover { background-color: "
                     "#5a4220; color: #d9b67b; }"));
}

// typed is the edit text before the call, current the value given to setAccounts, expected the
// text the field must show afterwards.
struct TextCase {
    const char* name;
    const char* typed;
    std::optional<QString> current;
    const char* expected;
};

class AccountFieldText : public ::testing::TestWithParam<TextCase> {};

// A nullopt current keeps what was typed, an empty QString clears it and a given string replaces
// it, whether the new list has names or is empty; none of the nine watched signals may fire in any
// case.
TEST_P(AccountFieldText, IsSetOrKeptWithoutAnySignal) {
    const TextCase c = GetParam();
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(2), QStringLiteral("player2"), 5);
    box.setEditText(QString::fromUtf8(c.typed));

    // The spies are made after the first setAccounts and setEditText, so only the calls under test
    // are counted; they sit behind unique_ptr because a QSignalSpy is a QObject and cannot be
    // copied or moved into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const char* signal :
         {SIGNAL(currentTextChanged(QString)), SIGNAL(editTextChanged(QString)),
          SIGNAL(currentIndexChanged(int)), SIGNAL(activated(int)), SIGNAL(textActivated(QString)),
          SIGNAL(highlighted(int)), SIGNAL(forgetRequested(QString)),
          SIGNAL(addAccountRequested(QString)), SIGNAL(escapePressed())})
        spies.push_back(std::make_unique<QSignalSpy>(&box, signal));

    box.setAccounts({"other", "player1"}, c.current, 5);
    EXPECT_EQ(box.currentText(), QString::fromUtf8(c.expected));
    box.setAccounts({}, c.current, 5);
    EXPECT_EQ(box.currentText(), QString::fromUtf8(c.expected));
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Current, AccountFieldText,
    ::testing::Values(TextCase{"omitted_keeps_typing", "typed name", std::nullopt, "typed name"},
                      TextCase{"empty_clears", "typed name", QString(), ""},
                      TextCase{"given_replaces", "typed name", QStringLiteral("other"), "other"}),
    caseName);

// Emptying a full list keeps the minimum width the full list set, so the popup does not shrink;
// the ASSERT first proves the width was widened beyond the 24-pixel margin alone.
TEST(AccountComboBox, KeepsTheFullListsWidthForAnEmptyList) {
    Form form;
    form.box->setAccounts(names(5), {}, 5);
    const int wide = form.box->view()->minimumWidth();
    ASSERT_GT(wide, 24);
    form.box->setAccounts({}, {}, 5);
    EXPECT_EQ(form.box->view()->minimumWidth(), wide);
    EXPECT_EQ(form.box->count(), 0);
    EXPECT_EQ(form.box->property("hasAccounts"), QVariant(false));
}

// Chooses a row of the open list by clicking it, as the player does.
void clickRow(AccountComboBox& box, int row) {
    // The list must already be open; an ASSERT failing here returns only from clickRow, not from
    // the calling test.
    QAbstractItemView* view = box.view();
    ASSERT_TRUE(view->isVisible());
    const QRect rect = view->visualRect(box.model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(AccountComboBox, ChoosingTheAddRowEmptiesTheFieldOnTheNextPass) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(2), QStringLiteral("player1"), 5);
    // Typing after the current player1 makes player1-typed, the text the add request must carry.
    QTest::keyClicks(box.lineEdit(), "-typed");
    // Focus sits in another field before the list opens; the end of the test expects it back in
    // the box's line edit after the add row is chosen.
    QLineEdit elsewhere(&form.window);
    elsewhere.setGeometry(20, 100, 210, 29);
    elsewhere.show();
    elsewhere.setFocus();
    ASSERT_TRUE(waitUntil([&] { return elsewhere.hasFocus(); }));
    QSignalSpy added(&box, &AccountComboBox::addAccountRequested);
    QSignalSpy changed(&box, &QComboBox::currentTextChanged);

    box.showPopup();
    // Row 3 is the add row: player1, player2, separator, add.
    clickRow(box, 3);
    // For one pass of the event loop the field shows the row's own text.
    EXPECT_EQ(box.currentText(), gui::ADD_ACCOUNT_TEXT);
    EXPECT_EQ(added.count(), 0);
    // The request comes only on a later pass of the event loop, which is why the count was still 0
    // just above.
    ASSERT_TRUE(waitForSignals(added));
    EXPECT_EQ(added.at(0).at(0).toString(), "player1-typed");
    EXPECT_EQ(box.currentText(), "");
    EXPECT_EQ(box.currentIndex(), -1);
    // The offscreen platform does not give the window back its activation
    // when the list closes, as a window system does.
    form.window.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return box.lineEdit()->hasFocus(); }));
    // The first change must be the add row's text and the last the empty field; other changes in
    // between are allowed.
    ASSERT_GE(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), gui::ADD_ACCOUNT_TEXT);
    EXPECT_EQ(changed.last().at(0).toString(), "");
}

// A saved login takes effect at once with exactly one currentTextChanged carrying its name; the
// zero-length wait lets queued events run to prove no add request follows.
TEST(AccountComboBox, ChoosingASavedLoginPutsItInTheField) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(3), QString(), 5);
    QSignalSpy changed(&box, &QComboBox::currentTextChanged);
    QSignalSpy added(&box, &AccountComboBox::addAccountRequested);
    box.showPopup();
    // Row 1 of player1, player2, player3 is player2.
    clickRow(box, 1);
    EXPECT_EQ(box.currentText(), "player2");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "player2");
    QTest::qWait(0);
    EXPECT_EQ(added.count(), 0);
}

struct StepCase {
    const char* name;
    const char* openedWith;  // nullptr: the list was never opened
    const char* handedOver;
};

class AccountStepOntoAdd : public ::testing::TestWithParam<StepCase> {};

// Stepping onto the add row with Down must hand over the text the field held when the list was
// last opened, not the text set since; if it was never opened, an empty string is handed over.
// Either way the field ends empty.
TEST_P(AccountStepOntoAdd, HandsOverTheTextOfTheLastOpening) {
    const StepCase c = GetParam();
    Form form;
    AccountComboBox& box = *form.box;
    // One saved login gives the rows solo, separator, add.
    box.setAccounts({"solo"}, QStringLiteral("solo"), 5);
    if (c.openedWith) {
        box.setEditText(QString::fromUtf8(c.openedWith));
        // Opening and closing at once is enough to record the text at the moment of opening.
        box.showPopup();
        box.hidePopup();
    }
    box.setEditText("typed later");
    QSignalSpy added(&box, &AccountComboBox::addAccountRequested);
    box.lineEdit()->setFocus();
    // Down from the saved login skips the separator onto the add row.
    typeKey(&form.window, Qt::Key_Down);
    ASSERT_TRUE(waitForSignals(added));
    EXPECT_EQ(added.at(0).at(0).toString(), QString::fromUtf8(c.handedOver));
    EXPECT_EQ(box.currentText(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, AccountStepOntoAdd,
                         ::testing::Values(StepCase{"never_opened", nullptr, ""},
                                           StepCase{"opened_before", "at opening", "at opening"}),
                         caseName);

// Right-clicks a point of the open list and answers a menu, if one opens,
// with `keys`, after drawing it into `drawn` if given. Returns the menu's
// action texts as shown (mnemonics resolved), or nothing when no menu opened.
std::optional<QStringList> rightClick(AccountComboBox& box, QPoint pos, std::vector<Qt::Key> keys,
                                      QImage* drawn = nullptr) {
    // shown stays empty unless a visible menu is found. The poll timer only fires while an event
    // loop runs, so a menu found here was opened during the sendEvent below and is answered from
    // within it.
    std::optional<QStringList> shown;
    QTimer poll;
    // Every 5 ms the active popup is checked; the timer stops before any key is sent, so the menu
    // is read and answered only once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->iconText();
        shown = texts;
        if (drawn)
            *drawn = menu->grab().toImage();
        // Escape closes the menu without choosing; Down then Return moves to the first action and
        // triggers it.
        for (Qt::Key key : keys)
            QTest::keyClick(menu, key);
    });
    poll.start(5);
    QWidget* viewport = box.view()->viewport();
    // The event carries the viewport position and its global form, as a real right-click would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    return shown;
}

// Centre of a row in viewport coordinates, the frame clickRow and rightClick work in.
QPoint rowCentre(AccountComboBox& box, int row) {
    return box.view()->visualRect(box.model()->index(row, 0)).center();
}

struct MenuCase {
    const char* name;
    QString username;
};

class AccountForgetMenu : public ::testing::TestWithParam<MenuCase> {};

// The menu's one action must read as Forget saved login for followed by the name exactly, and only
// choosing it, not dismissing it, emits forgetRequested with that name.
TEST_P(AccountForgetMenu, ShowsTheNameLiterallyAndForgetsIt) {
    const QString name = GetParam().username;
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts({"first", name}, QString(), 5);
    QSignalSpy forget(&box, &AccountComboBox::forgetRequested);
    box.showPopup();
    // The row text must already be the name unchanged before any menu shows it.
    EXPECT_EQ(box.itemText(1), name);

    const auto dismissed = rightClick(box, rowCentre(box, 1), {Qt::Key_Escape});
    ASSERT_TRUE(dismissed.has_value()) << "no menu opened";
    EXPECT_EQ(*dismissed, QStringList{"Forget saved login for " + name});
    EXPECT_EQ(forget.count(), 0);

    const auto chosen = rightClick(box, rowCentre(box, 1), {Qt::Key_Down, Qt::Key_Return});
    ASSERT_TRUE(chosen.has_value());
    ASSERT_EQ(forget.count(), 1);
    EXPECT_EQ(forget.at(0).at(0).toString(), name);
}

// Ampersand and markup names check the text is shown literally; the Hebrew and 300-character names
// check direction and length do not alter it.
INSTANTIATE_TEST_SUITE_P(
    Names, AccountForgetMenu,
    ::testing::Values(MenuCase{"plain", "ordinary"}, MenuCase{"ampersand", "salt&pepper"},
                      MenuCase{"markup", "<b>bold</b>&amp;"},
                      MenuCase{"right_to_left", QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd")},
                      MenuCase{"long", QString(300, QChar('w'))}),
    caseName);

// The menu is drawn in the list's dark colours, not the system's white.
TEST(AccountComboBox, TheForgetMenuTakesTheListsColours) {
    // The grab taken inside rightClick is the only chance to see the menu, since Escape closes it
    // right after.
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts({"first"}, QString(), 5);
    box.showPopup();
    QImage drawn;
    ASSERT_TRUE(rightClick(box, rowCentre(box, 0), {Qt::Key_Escape}, &drawn).has_value())
        << "no menu opened";
    // Away from the text and the border: the menu's own background.
    const QColor background = drawn.pixelColor(drawn.width() - 4, drawn.height() / 2);
    EXPECT_EQ(background, QColor("#1d140c")) << background.name().toStdString();
}

// Forgetting the last saved login leaves no empty list open over the form.
TEST(AccountComboBox, AListLeftEmptyCloses) {
    // Setting an empty list while the list is open must hide the view; hiding may come on a later
    // pass, so it is awaited.
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts({"only"}, QString(), 5);
    box.showPopup();
    ASSERT_TRUE(waitUntil([&] { return box.view()->isVisible(); }));
    box.setAccounts({}, QString(), 5);
    EXPECT_TRUE(waitUntil([&] { return !box.view()->isVisible(); }));
}

// A right-click opens a menu only on a saved login row: not on the separator, a note, the add row
// or empty space, and forgetRequested never fires.
TEST(AccountComboBox, OpensNoMenuButOnASavedLogin) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(5), QString(), 5);  // full: separator and two notes
    box.showPopup();
    QSignalSpy forget(&box, &AccountComboBox::forgetRequested);
    // Three pixels below the last row's bottom edge lies outside every row, which the next line
    // confirms before the point is used.
    const QPoint emptySpace(5, box.view()->visualRect(box.model()->index(7, 0)).bottom() + 3);
    ASSERT_FALSE(box.view()->indexAt(emptySpace).isValid());
    // With five of five, row 5 is the separator and rows 6 and 7 are the two notes.
    for (const QPoint pos : {rowCentre(box, 5), rowCentre(box, 6), rowCentre(box, 7), emptySpace})
        EXPECT_FALSE(rightClick(box, pos, {Qt::Key_Escape}).has_value()) << pos.y();

    // Two names put the add row at index 3; showPopup is called again so the view is open for the
    // right-click.
    box.setAccounts(names(2), QString(), 5);
    box.showPopup();
    EXPECT_FALSE(rightClick(box, rowCentre(box, 3), {Qt::Key_Escape}).has_value()) << "add row";
    EXPECT_EQ(forget.count(), 0);
}

// highlighted is the row made current in the open list, modifiers are held with Delete, and
// forgets says whether forgetRequested must fire once.
struct DeleteCase {
    const char* name;
    int highlighted;  // -1: no row
    Qt::KeyboardModifiers modifiers;
    bool forgets;
};

class AccountShiftDelete : public ::testing::TestWithParam<DeleteCase> {};

// Delete with Shift in the open list forgets only a highlighted saved login; Control added still
// forgets, while plain Delete, the add row and no highlight forget nothing.
TEST_P(AccountShiftDelete, ForgetsOnlyAHighlightedSavedLogin) {
    const DeleteCase c = GetParam();
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(2), QString(), 5);
    box.showPopup();
    box.view()->setCurrentIndex(c.highlighted < 0 ? QModelIndex()
                                                  : box.model()->index(c.highlighted, 0));
    QSignalSpy forget(&box, &AccountComboBox::forgetRequested);

    // The key goes to the window the open list lives in, as a key press by the player would.
    typeKey(box.view()->window(), Qt::Key_Delete, c.modifiers);
    ASSERT_EQ(forget.count(), c.forgets ? 1 : 0);
    if (c.forgets) {
        EXPECT_EQ(forget.at(0).at(0).toString(), box.itemText(c.highlighted));
    }
    // The key is consumed exactly when it forgets.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Delete, c.modifiers);
    // Calling the filter directly with a fresh event exposes its return value, which the key press
    // above cannot show.
    EXPECT_EQ(box.eventFilter(box.view(), &event), c.forgets);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AccountShiftDelete,
    ::testing::Values(DeleteCase{"saved_login", 1, Qt::ShiftModifier, true},
                      DeleteCase{"with_control", 0, Qt::ShiftModifier | Qt::ControlModifier, true},
                      DeleteCase{"without_shift", 1, Qt::NoModifier, false},
                      DeleteCase{"add_row", 3, Qt::ShiftModifier, false},
                      DeleteCase{"nothing_highlighted", -1, Qt::ShiftModifier, false}),
    caseName);

// Counts the Esc presses that reach a widget.
class EscWitness final : public QObject {
public:
    // As an event filter it sees events before the widget does, and it never consumes them.
    explicit EscWitness(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The bool adds 0 or 1, so seen counts Escape presses only.
        seen += event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        return false;
    }
    int seen = 0;
};

// Escape in the field must emit escapePressed, keep the text and go no further; Escape in the open
// list must only close the list.
TEST(AccountComboBox, EscInTheFieldIsTheBoxsButInTheListOnlyCloses) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(2), QStringLiteral("player1"), 5);
    QSignalSpy escape(&box, &AccountComboBox::escapePressed);
    EscWitness beyond(&form.window);
    box.lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return box.lineEdit()->hasFocus(); }));

    // Typed: the key reaches the box, the field's focus proxy.
    typeKey(&form.window, Qt::Key_Escape, Qt::ShiftModifier);
    // Shift held with Escape still counts as the box's Escape.
    EXPECT_EQ(escape.count(), 1);
    // Sent to the field itself: its event filter takes it.
    QKeyEvent sent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box.lineEdit(), &sent);
    EXPECT_EQ(escape.count(), 2);
    EXPECT_EQ(beyond.seen, 0) << "the key goes no further";
    EXPECT_EQ(box.currentText(), "player1");

    box.showPopup();
    ASSERT_TRUE(box.view()->isVisible());
    typeKey(box.view()->window(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !box.view()->isVisible(); }));
    // Closing the list with Escape emits nothing, so the count stays at the two from the field.
    EXPECT_EQ(escape.count(), 2);
    EXPECT_EQ(box.currentText(), "player1");
}

// The drawing of the box and its rows.

QImage grabbed(QWidget& widget) {
    // Converted to ARGB32 so pixelColor compares plain colours whatever format the grab produced.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels inside the triangle take ARROW_COLOR only while a saved login exists; points beside the
// tip, below it and left of it must not, so only the small triangle is filled.
TEST(AccountComboBox, DrawsItsArrowOnlyWithSavedLogins) {
    Form form;
    AccountComboBox& box = *form.box;
    // The arrow's middle for a 210 x 29 box: (194, 12), (204, 12), (199, 18).
    const QPoint inside(199, 15);
    // At y 17 the triangle narrows to about x 198 to 200, so (196, 17) lies just outside the tip.
    const QPoint besideTip(196, 17);
    EXPECT_NE(grabbed(box).pixelColor(inside), gui::ARROW_COLOR);

    box.setAccounts({"someone"}, QString(), 5);
    const QImage drawn = grabbed(box);
    EXPECT_EQ(drawn.pixelColor(inside), gui::ARROW_COLOR);
    EXPECT_EQ(drawn.pixelColor(199, 13), gui::ARROW_COLOR);
    EXPECT_NE(drawn.pixelColor(besideTip), gui::ARROW_COLOR);
    EXPECT_NE(drawn.pixelColor(199, 20), gui::ARROW_COLOR);
    // x 192 lies left of the triangle's left corner at 194.
    EXPECT_NE(drawn.pixelColor(192, 14), gui::ARROW_COLOR);

    box.setAccounts({}, QString(), 5);
    EXPECT_NE(grabbed(box).pixelColor(inside), gui::ARROW_COLOR);
}

TEST(AccountComboBox, ArrowTakesTheHoverColourUnderThePointer) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts({"someone"}, QString(), 5);
    const QPoint arrow(199, 15);
    QWidget* window = &form.window;

    // Over the text field, a child of the box: the box is under the mouse too.
    QTest::mouseMove(window, box.geometry().topLeft() + QPoint(40, 14));
    ASSERT_TRUE(waitUntil([&] { return box.underMouse(); }));
    EXPECT_TRUE(
        waitUntil([&] { return grabbed(box).pixelColor(arrow) == gui::ARROW_HOVER_COLOR; }));

    // (380, 280) is inside the 400 x 300 window but outside the box, which covers x 20 to 229 and
    // y 20 to 48.
    QTest::mouseMove(window, QPoint(380, 280));
    ASSERT_TRUE(waitUntil([&] { return !box.underMouse(); }));
    EXPECT_TRUE(waitUntil([&] { return grabbed(box).pixelColor(arrow) == gui::ARROW_COLOR; }));
}

// A row whose AccessibleDescriptionRole is the string separator is painted as one line of
// DIVIDER_COLOR, the same when idle and when hovered and selected, and no other pixel is touched.
TEST(AccountListDelegate, DrawsTheSeparatorAsOneInsetLine) {
    QStandardItemModel model;
    auto* separator = new QStandardItem;
    separator->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    model.appendRow(separator);
    AccountListDelegate delegate;
    const QModelIndex index = model.index(0, 0);

    for (const QStyle::State state :
         {QStyle::State(QStyle::State_None), QStyle::State_MouseOver | QStyle::State_Selected}) {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        // A 7-pixel row from y 5 has its middle at y 8, where the line must lie; x 6 to 193 leaves
        // 6 pixels clear at each end of the 200-wide row.
        option.rect = QRect(0, 5, 200, 7);
        option.state = state;
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
        }
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool onLine = y == 8 && x >= 6 && x <= 193;
                ASSERT_EQ(image.pixelColor(x, y),
                          onLine ? gui::DIVIDER_COLOR : QColor(Qt::transparent))
                    << x << "," << y;
            }
        }
    }
    // The hint is 0 wide and 7 high even for a default option.
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), index), QSize(0, 7));
}

// Only that exact string marks a separator: no description, another string, or the same word
// stored as a QByteArray leave sizing to QStyledItemDelegate.
TEST(AccountListDelegate, LeavesEveryOtherRowToTheStyledDelegate) {
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QString()));
    auto* other = new QStandardItem(QString());
    other->setData(QStringLiteral("something else"), Qt::AccessibleDescriptionRole);
    model.appendRow(other);
    auto* bytes = new QStandardItem(QString());
    bytes->setData(QByteArray("separator"), Qt::AccessibleDescriptionRole);
    model.appendRow(bytes);
    AccountListDelegate delegate;
    QStyledItemDelegate base;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 24);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_FALSE(AccountListDelegate::isSeparator(index)) << row;
        EXPECT_EQ(delegate.sizeHint(option, index), base.sizeHint(option, index)) << row;
    }
}

// In the real list the separator row is 7 pixels high while account rows, with padding, are taller
// than 13.
TEST(AccountComboBox, ListDrawsTheSeparatorRowSevenPixelsHigh) {
    Form form;
    AccountComboBox& box = *form.box;
    box.setAccounts(names(2), QString(), 5);
    box.showPopup();
    QAbstractItemView* view = box.view();
    const QRect separator = view->visualRect(box.model()->index(2, 0));
    EXPECT_EQ(separator.height(), 7);
    EXPECT_GT(view->visualRect(box.model()->index(0, 0)).height(), 7 + 6) << "padding applies";

    const QImage list = grabbed(*view->viewport());
    // top + 3 is the middle line of the 7-pixel row; the divider starts 6 pixels in from the left
    // edge and ends 6 in from the right.
    const int y = separator.top() + 3;
    EXPECT_EQ(list.pixelColor(separator.left() + 6, y), gui::DIVIDER_COLOR);
    EXPECT_EQ(list.pixelColor(separator.right() - 6, y), gui::DIVIDER_COLOR);
    EXPECT_NE(list.pixelColor(separator.left() + 5, y), gui::DIVIDER_COLOR);
    // The separator takes no highlight.
    view->setCurrentIndex(box.model()->index(2, 0));
    EXPECT_NE(view->currentIndex().row(), 2);
}

}  // namespace
}  // namespace launcher::test
