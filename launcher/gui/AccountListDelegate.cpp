/*
 * Draws the account list's separator row as a single inset line with a fixed height and leaves
 * every other row to QStyledItemDelegate.
 */
#include "launcher/gui/AccountListDelegate.h"

#include "launcher/gui/AccountComboBox.h"

#include <QPainter>

namespace launcher::gui {

namespace {

constexpr int SEPARATOR_HEIGHT = 7;
constexpr int SEPARATOR_INSET = 6;

}  // namespace

bool AccountListDelegate::isSeparator(const QModelIndex& index) {
    const QVariant mark = index.data(Qt::AccessibleDescriptionRole);
    // The type check keeps non-string data under this role from matching.
    return mark.typeId() == QMetaType::QString && mark.toString() == QLatin1String("separator");
}

void AccountListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (!isSeparator(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Only the line: no background, highlight, text or focus frame.
    const int y = option.rect.center().y();
    painter->save();
    painter->setPen(QPen(DIVIDER_COLOR, 1));
    painter->drawLine(option.rect.left() + SEPARATOR_INSET, y,
                      option.rect.right() - SEPARATOR_INSET, y);
    painter->restore();
}

QSize AccountListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (isSeparator(index))
        return {0, SEPARATOR_HEIGHT};
    return QStyledItemDelegate::sizeHint(option, index);
}

}  // namespace launcher::gui
