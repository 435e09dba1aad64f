#pragma once

#include <QStyledItemDelegate>

namespace launcher::gui {

// Draws the rows of the account box's list: a separator row becomes a thin
// bronze line 7 pixels high, every other row is the styled delegate's, so
// the box's style sheet applies to it.
class AccountListDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the row is the combo box's separator (the one mark that
    // QComboBox::insertSeparator leaves on it).
    static bool isSeparator(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace launcher::gui
