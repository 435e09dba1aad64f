/*
 * Builds a frameless dialog with one text-only button row per given action, then a close button;
 * closing it also deletes it.
 */
#include "launcher/gui/SettingsDialog.h"

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace launcher::gui {

SettingsDialog::SettingsDialog(QWidget* parent, const QList<QAction*>& actions)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* rows = new QVBoxLayout(this);
    for (QAction* action : actions) {
        auto* row = new QToolButton(this);
        // The row shows the action's text and triggers that action when clicked.
        row->setDefaultAction(action);
        row->setToolButtonStyle(Qt::ToolButtonTextOnly);
        rows->addWidget(row);
    }
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    rows->addWidget(closeButton);
}

}  // namespace launcher::gui
