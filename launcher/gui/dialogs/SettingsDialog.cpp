#include "launcher/gui/dialogs/SettingsDialog.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/TextButton.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace launcher::gui {

const QString SettingsDialog::CSS_TITLE =
    QStringLiteral("QLabel { color: %1; }").arg(QString::fromLatin1(DISPLAY_COLOR));

const QString SettingsDialog::CSS_SCROLL = QStringLiteral(
    "\n"
    "QScrollArea { background: transparent; }\n"
    "QScrollBar:vertical {\n"
    "    background: #1d140c;\n"
    "    width: 10px;\n"
    "    border: 1px solid #5a4a30;\n"
    "    border-radius: 4px;\n"
    "}\n"
    "QScrollBar::handle:vertical {\n"
    "    background: #b8913f;\n"
    "    border-radius: 3px;\n"
    "    min-height: 24px;\n"
    "}\n"
    "QScrollBar::handle:vertical:hover { background: gold; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n");

SettingsDialog::SettingsDialog(QWidget* parent, const QList<QAction*>& actions, Platform platform)
    : QDialog(parent, Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt deletes a closed panel from the event loop, never inside the click
    // that closed it, so a button row's handlers both run on a live panel.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Launcher Settings"));
    frameArt = QPixmap(get_path(QString::fromLatin1(FRAME_ART)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 34, 50 - SCROLLBAR_GUTTER, 40);
    layout->setSpacing(10);

    // The gutter on the right centres the title on the panel, beside where
    // the options' scroll bar goes.
    auto* title = new QLabel(QStringLiteral("Launcher Settings"));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 0, SCROLLBAR_GUTTER, 0);
    title->setFont(displayFont(28));
    title->setStyleSheet(CSS_TITLE);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(_makeOptions(actions));

    // Fixed for the panel's life, whatever later happens to the actions.
    setFixedSize(WIDTH, layout->sizeHint().height());
    closeButton = new CloseButton(this);
    closeButton->place(CloseButton::Place::SettingsPanel, platform);
}

void SettingsDialog::shutdown() {
    close();
}

void SettingsDialog::setSystemMoveForTesting(WindowDrag::SystemMove systemMove) {
    m_systemMove = std::move(systemMove);
}

QScrollArea* SettingsDialog::_makeOptions(const QList<QAction*>& actions) {
    auto* options = new QWidget;
    auto* rows = new QVBoxLayout(options);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    QList<QAction*> ordered = actions;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const QAction* action) { return action->isCheckable(); });
    for (QAction* action : ordered)
        rows->addWidget(_makeRow(action), 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(CSS_SCROLL);
    scroll->setWidgetResizable(true);
    // The rows' own height, measured before the scroll area adopts them and
    // its style sheet reaches them.
    scroll->setFixedHeight(std::min(options->sizeHint().height(), MAX_OPTIONS_HEIGHT));
    scroll->setWidget(options);
    // setWidget turns the fill on; the frame art must show through.
    options->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget* SettingsDialog::_makeRow(QAction* action) {
    // Every connection between a row and its action has the row at one end,
    // so Qt ends it with the row; the actions outlive every panel.
    QWidget* row;
    if (action->isCheckable()) {
        auto* box = new LauncherCheckBox(action->text());
        box->setChecked(action->isChecked());
        // Setting a state that is already set emits nothing, so the two
        // directions do not echo each other.
        connect(box, &QCheckBox::toggled, action, &QAction::setChecked);
        connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
        row = box;
    } else {
        auto* button = new TextButton(this, action->text().toUpper(), BUTTON_WIDTH);
        // In this order: the panel closes before the action's handler runs,
        // so a box that the handler shows finds the panel gone.
        connect(button, &TextButton::clicked, this, &QDialog::accept);
        connect(button, &TextButton::clicked, action, &QAction::trigger);
        row = button;
    }
    row->setEnabled(action->isEnabled());
    connect(action, &QAction::enabledChanged, row, &QWidget::setEnabled);
    return row;
}

void SettingsDialog::paintEvent(QPaintEvent*) {
    // Each quarter of the panel shows the same-sized corner of the art,
    // unscaled; the art's middle is left out.
    const int left = width() / 2;
    const int top = height() / 2;
    const int right = width() - left;
    const int bottom = height() - top;
    const int artRight = frameArt.width() - right;
    const int artBottom = frameArt.height() - bottom;
    QPainter painter(this);
    painter.drawPixmap(0, 0, frameArt, 0, 0, left, top);
    painter.drawPixmap(left, 0, frameArt, artRight, 0, right, top);
    painter.drawPixmap(0, top, frameArt, 0, artBottom, left, bottom);
    painter.drawPixmap(left, top, frameArt, artRight, artBottom, right, bottom);
}

void SettingsDialog::mousePressEvent(QMouseEvent* event) {
    // The system's move alone, with no move by hand. Left only; other
    // buttons do nothing, and the base is not asked.
    if (event->button() == Qt::LeftButton)
        m_systemMove(this);
}

}  // namespace launcher::gui
