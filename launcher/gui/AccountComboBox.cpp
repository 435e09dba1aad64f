/*
 * Builds the login form's username box on an editable QComboBox. setAccounts fills the list with
 * account rows, a separator, and then either an add row or two disabled notes, tagging each row
 * with its kind under KIND_ROLE. The rest of the code tells rows apart by that tag. accounts()
 * collects the account rows. Choosing the add row clears the field and emits addAccountRequested
 * with the text that showPopup saved. Right-click or Shift+Delete on an account row emits
 * forgetRequested. Escape in the field emits escapePressed. paintEvent draws its own arrow only
 * while the hasAccounts property is true.
 */
#include "launcher/gui/AccountComboBox.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/AccountListDelegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace launcher::gui {

namespace {

// The font family goes in without quotes. The line edit repeats the box's
// rule because on macOS the box does not pass its font on to it.
QString accountBoxCss() {
    // The hasAccounts="false" rule shrinks the drop-down to zero width, and down-arrow is blanked
    // because paintEvent draws the arrow itself.
    QString css = QStringLiteral(
        "QComboBox { font-family: %(font)s; font-size: 18px; border: none;"
        " background-color: transparent; color: #E2DCCD; }"
        " QComboBox QLineEdit { font-family: %(font)s; font-size: 18px; border: none;"
        " background-color: transparent; color: #E2DCCD; }"
        " QComboBox::drop-down { border: none; width: 22px; }"
        " QComboBox[hasAccounts=\"false\"]::drop-down { width: 0px; }"
        " QComboBox::down-arrow { image: none; width: 0px; }"
        " QComboBox QAbstractItemView { font-family: %(font)s; font-size: 16px;"
        " background-color: #1d140c; color: #E2DCCD; border: 1px solid #8c6a35;"
        " outline: none; }"
        " QComboBox QAbstractItemView::item { padding: 3px 6px; border: none; }"
        " QComboBox QAbstractItemView::item:selected,"
        " QComboBox QAbstractItemView::item:hover { background-color: #5a4220;"
        " color: %(color)s; }"
        // The forget menu opens on the list, and so takes the list's colours.
        " QComboBox QMenu { font-family: %(font)s; font-size: 16px; background-color: #1d140c;"
        " color: #E2DCCD; border: 1px solid #8c6a35; padding: 2px; }"
        " QComboBox QMenu::item { padding: 4px 12px; background-color: transparent; }"
        " QComboBox QMenu::item:selected { background-color: #5a4220; color: %(color)s; }");
    // replace changes every occurrence, so the font reaches all four rules that name it and the
    // colour reaches both selected-item rules.
    css.replace(QLatin1String("%(font)s"), QLatin1String(SERIF_FONT));
    css.replace(QLatin1String("%(color)s"), QLatin1String(DISPLAY_COLOR));
    return css;
}

constexpr const char* BOX_TIP = "Saved logins: right-click one in the list to forget it.";
constexpr const char* ADD_ACCOUNT_TIP = "Log in with another account and save it too";
// Room beside the wider note of a full list.
constexpr int NOTE_MARGIN = 24;

// The arrow, in pixels from the box's right edge and its vertical centre.
constexpr int ARROW_RIGHT_OFFSET = 11;
// With these values the triangle is 10 pixels wide and 6 high: its top edge is 2.5 above the
// centre and its tip 3.5 below.
constexpr qreal ARROW_HALF_WIDTH = 5;
constexpr qreal ARROW_TOP = 2.5;
constexpr qreal ARROW_TIP = 3.5;

// An empty string for the separator, which carries no kind, so it never matches any KIND_
// constant.
QString kindOf(const QModelIndex& index) {
    return index.data(KIND_ROLE).toString();
}

// A menu would take a single "&" for a mnemonic marker and hide it.
QString forgetMenuText(const QString& name) {
    // For example, "Tom & Jerry" becomes "Tom && Jerry", which the menu shows as one ampersand.
    QString shown = name;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("Forget saved login for ") + shown;
}

}  // namespace

// Built once during static initialisation; every box shares this string.
const QString CSS_ACCOUNT_BOX = accountBoxCss();
const QString ADD_ACCOUNT_TEXT = QStringLiteral("Add another account") + QChar(0x2026);

AccountComboBox::AccountComboBox(QWidget* parent) : QComboBox(parent) {
    // NoInsert keeps Enter from adding the typed text as a row, so rows come only from
    // setAccounts.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(10);
    lineEdit()->setPlaceholderText(QStringLiteral("Username"));
    lineEdit()->setTextMargins(-FIELD_INDENT, 0, 0, 0);
    // Set before the style sheet, so the hasAccounts="false" selector matches at the first polish.
    setProperty("hasAccounts", false);
    setStyleSheet(CSS_ACCOUNT_BOX);
    setToolTip(QString::fromLatin1(BOX_TIP));
    setItemDelegate(new AccountListDelegate(this));
    // The list's context menu goes to _showItemMenu. The filters on the list and the field let
    // eventFilter catch Shift+Delete and Escape.
    view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view(), &QWidget::customContextMenuRequested, this, &AccountComboBox::_showItemMenu);
    view()->installEventFilter(this);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &AccountComboBox::_onActivated);
}

void AccountComboBox::showPopup() {
    // Saved so that _startAddAccount can report what the field held before the add row's text
    // replaced it.
    _textBeforePopup = currentText();
    QComboBox::showPopup();
}

void AccountComboBox::setAccounts(const QStringList& accounts,
                                  const std::optional<QString>& current, int limit) {
    // Read before clear(), which would empty the field.
    const QString keep = current ? *current : currentText();
    {
        // Blocked so that clearing and refilling emit no index or text changes.
        const QSignalBlocker blocker(this);
        clear();
        for (const QString& name : accounts)
            addItem(name, QString::fromLatin1(KIND_ACCOUNT));
        if (!accounts.isEmpty()) {
            // Added only after a non-empty list, so an empty list has no rows at all.
            insertSeparator(count());
            QFont italic = font();
            italic.setItalic(true);
            // With limit 3 and three accounts, the two notes take the add row's place. A limit of
            // 0 never counts as full.
            const bool full = limit != 0 && accounts.size() >= limit;
            if (full) {
                // The first note takes the limit through %d, e.g. "Max 3 logins saved."
                const QStringList notes{QString::asprintf(ACCOUNTS_FULL_TEXT[0], limit),
                                        QString::fromLatin1(ACCOUNTS_FULL_TEXT[1])};
                // The combo box's item model, needed to disable a row so it cannot be chosen.
                auto* items = qobject_cast<QStandardItemModel*>(model());
                int widest = 0;
                for (const QString& note : notes) {
                    addItem(note, QString::fromLatin1(KIND_FULL));
                    const int row = count() - 1;
                    items->item(row)->setEnabled(false);
                    setItemData(row, italic, Qt::FontRole);
                    setItemData(row, FULL_TEXT_COLOR, Qt::ForegroundRole);
                    setItemData(row, QString::fromLatin1(ACCOUNTS_FULL_TIP), Qt::ToolTipRole);
                    widest = std::max(widest, QFontMetrics(italic).horizontalAdvance(note));
                }
                // The list is widened to the longer note plus NOTE_MARGIN. The other branch resets
                // the minimum to 0.
                view()->setMinimumWidth(widest + NOTE_MARGIN);
            } else {
                addItem(ADD_ACCOUNT_TEXT, QString::fromLatin1(KIND_ADD));
                const int row = count() - 1;
                setItemData(row, italic, Qt::FontRole);
                setItemData(row, QString::fromLatin1(ADD_ACCOUNT_TIP), Qt::ToolTipRole);
                view()->setMinimumWidth(0);
            }
        }
        // Restores the kept text that clear() removed, still inside the blocker.
        setEditText(keep);
    }
    setProperty("hasAccounts", !accounts.isEmpty());
    // An open list with nothing left in it would stay over the form.
    if (accounts.isEmpty() && view()->isVisible())
        hidePopup();
    // The style sheet's property selector is matched only when polishing.
    style()->unpolish(this);
    style()->polish(this);
}

QStringList AccountComboBox::accounts() const {
    QStringList names;
    for (int row = 0; row < count(); ++row) {
        // Filters by kind, so the separator, add and note rows are left out.
        if (itemData(row, KIND_ROLE).toString() == QLatin1String(KIND_ACCOUNT))
            names.append(itemText(row));
    }
    return names;
}

void AccountComboBox::_onActivated(int index) {
    // After the combo box has finished with the choice, which puts the add
    // row's own text into the field first.
    if (itemData(index, KIND_ROLE).toString() == QLatin1String(KIND_ADD))
        QTimer::singleShot(0, this, &AccountComboBox::_startAddAccount);
}

void AccountComboBox::_startAddAccount() {
    const QString previous = _textBeforePopup;
    // Index -1 detaches the field from any row before it is cleared, so the add row's text does
    // not stay.
    setCurrentIndex(-1);
    setEditText(QString());
    lineEdit()->setFocus();
    emit addAccountRequested(previous);
}

void AccountComboBox::keyPressEvent(QKeyEvent* event) {
    // Keys typed in the field arrive here, the box being the field's focus
    // proxy, and go on to the line edit past its event filter.
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void AccountComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    // Nothing is drawn over an empty list, matching the zero-width drop-down.
    if (!property("hasAccounts").toBool())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? ARROW_HOVER_COLOR : ARROW_COLOR);
    // For a box 200 by 40 pixels, the arrow centres at x 189, y 20.
    const qreal cx = width() - ARROW_RIGHT_OFFSET;
    const qreal cy = height() / 2.0;
    painter.drawPolygon(QPolygonF{{cx - ARROW_HALF_WIDTH, cy - ARROW_TOP},
                                  {cx + ARROW_HALF_WIDTH, cy - ARROW_TOP},
                                  {cx, cy + ARROW_TIP}});
}

void AccountComboBox::enterEvent(QEnterEvent* event) {
    QComboBox::enterEvent(event);
    // Repaints so the arrow switches between ARROW_COLOR and ARROW_HOVER_COLOR as underMouse
    // changes.
    update();
}

void AccountComboBox::leaveEvent(QEvent* event) {
    QComboBox::leaveEvent(event);
    update();
}

void AccountComboBox::_showItemMenu(const QPoint& pos) {
    const QModelIndex index = view()->indexAt(pos);
    // Only account rows get a menu. The separator, add and note rows are ignored.
    if (!index.isValid() || kindOf(index) != QLatin1String(KIND_ACCOUNT))
        return;
    const QString name = index.data(Qt::DisplayRole).toString();
    QMenu menu(view());
    QAction* forget = menu.addAction(forgetMenuText(name));
    // pos is in viewport coordinates. exec blocks until the menu closes, and the name is emitted
    // only when the forget action is chosen.
    if (menu.exec(view()->viewport()->mapToGlobal(pos)) == forget)
        emit forgetRequested(name);
}

bool AccountComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Consumed here, so the line edit never handles Escape itself.
        if (watched == lineEdit() && key->key() == Qt::Key_Escape) {
            emit escapePressed();
            return true;
        }
        // Shift+Delete forgets the list's current row only when it is an account. Otherwise the
        // key passes on to the base filter.
        if (watched == view() && key->key() == Qt::Key_Delete &&
            key->modifiers().testFlag(Qt::ShiftModifier)) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid() && kindOf(index) == QLatin1String(KIND_ACCOUNT)) {
                emit forgetRequested(index.data(Qt::DisplayRole).toString());
                return true;
            }
        }
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace launcher::gui
