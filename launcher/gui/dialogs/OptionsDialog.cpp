#include "launcher/gui/dialogs/OptionsDialog.h"

#include "launcher/globals/Log.h"

#include <QFile>
#include <QHBoxLayout>
#include <QRadioButton>

#include <optional>
#include <string>

namespace launcher::gui {

namespace {

const QString API_FILE = QString::fromLatin1(OptionsDialog::GAME_API_FILE);
const QByteArray OPENGL = OptionsDialog::API_OPENGL;
const QByteArray DIRECTX9 = OptionsDialog::API_DIRECTX9;

void reportError(const char* what, const QString& error) {
    logErrorLine(std::string(":OptionsDialog: Could not ") + what + " " +
                 OptionsDialog::GAME_API_FILE + ": " + escapeControls(error.toStdString()));
}

// Replaces the file's whole content, in bytes as given; the error's text
// when that fails.
std::optional<QString> replaceContent(const QByteArray& value) {
    QFile file(API_FILE);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    if (file.write(value) != value.size() || !file.flush())
        return file.errorString();
    return std::nullopt;
}

// The renderer the file names, after setting the file up: a missing file is
// created, and anything but one of the two values is replaced by OpenGL's.
// Nothing, after reporting, when the file cannot be read or written.
std::optional<QByteArray> readChoice() {
    QByteArray current;
    QFile file(API_FILE);
    if (file.open(QIODevice::ReadOnly)) {
        // One byte past the longest value is enough to know it is neither.
        current = file.read(DIRECTX9.size() + 1);
        if (file.error() != QFileDevice::NoError) {
            reportError("read", file.errorString());
            return std::nullopt;
        }
    } else if (file.exists()) {
        reportError("read", file.errorString());
        return std::nullopt;
    }
    // A missing file is made below, like one with a wrong value.
    if (current != DIRECTX9 && current != OPENGL) {
        if (const auto error = replaceContent(OPENGL)) {
            reportError("write", *error);
            return std::nullopt;
        }
        current = OPENGL;
    }
    return current;
}

}  // namespace

OptionsDialog::OptionsDialog(QWidget* mainFrame)
    : QDialog(mainFrame, Qt::FramelessWindowHint), mainFrame(mainFrame) {
    auto* layout = new QHBoxLayout(this);
    setWindowTitle(QStringLiteral("Display Options"));
    setFixedSize(220, 200);

    // Every toggle writes its button's value, whichever way it goes: a
    // change first unchecks the old choice, then checks the new one, so the
    // file ends with the new choice.
    opengl = new QRadioButton(QStringLiteral("OpenGL"));
    opengl->setFont(QFont(QStringLiteral("Times"), 14));
    connect(opengl, &QRadioButton::toggled, this,
            [this] { writeApi(QString::fromLatin1(API_OPENGL)); });
    layout->addWidget(opengl);
    dx9 = new QRadioButton(QStringLiteral("DirectX9"));
    dx9->setFont(QFont(QStringLiteral("Times"), 14));
    connect(dx9, &QRadioButton::toggled, this,
            [this] { writeApi(QString::fromLatin1(API_DIRECTX9)); });
    layout->addWidget(dx9);

    const std::optional<QByteArray> current = readChoice();
    if (!current)
        return;
    // This writes the value once more, so every opening rewrites the file.
    (*current == DIRECTX9 ? dx9 : opengl)->setChecked(true);
    exec();
}

void OptionsDialog::writeApi(const QString& api) {
    if (api != QLatin1String(OPENGL) && api != QLatin1String(DIRECTX9))
        return;
    if (const auto error = replaceContent(api.toLatin1()))
        reportError("write", *error);
}

void OptionsDialog::on_click() {
    close();
}

void OptionsDialog::mousePressEvent(QMouseEvent*) {
    pressed = true;
}

void OptionsDialog::mouseReleaseEvent(QMouseEvent*) {
    if (pressed)
        on_click();
    pressed = false;
}

}  // namespace launcher::gui
