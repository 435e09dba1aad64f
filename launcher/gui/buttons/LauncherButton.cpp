/*
 * Holds the behaviour shared by every button: one click sound, made on first use and owned by the
 * application, and three pixmap looks switched by the enter, leave, press and release events.
 * is_clicked carries a left press to its release. on_click() runs only when that press showed the
 * pressed look and ends inside the button. While enabled is false, hovering changes nothing.
 */
#include "launcher/gui/buttons/LauncherButton.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/ButtonHost.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace launcher::gui {

namespace {

// Everything here runs on the GUI thread, so neither needs a lock.
QPointer<QSoundEffect> sharedClickSound;
// Empty unless a test sets one; each accepted press calls it right after play().
std::function<void()> clickSoundObserver;

constexpr float kClickVolume = 0.1f;

}  // namespace

QSoundEffect* clickSound() {
    // The QPointer turns null once the effect is deleted, so the next call builds a fresh one.
    if (!sharedClickSound) {
        auto* effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl::fromLocalFile(get_path(QStringLiteral("assets/click.wav"))));
        effect->setVolume(kClickVolume);
        sharedClickSound = effect;
    }
    return sharedClickSound;
}

void setClickSoundObserverForTesting(std::function<void()> observer) {
    clickSoundObserver = std::move(observer);
}

void resetClickSoundForTesting() {
    // Deleting through the QPointer also nulls it; with no sound made yet this deletes null, which
    // does nothing.
    delete sharedClickSound.data();
}

LauncherButton::LauncherButton(QWidget* mainFrame) : QLabel(mainFrame), mainFrame(mainFrame) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void LauncherButton::SetHoverBitmap(const QPixmap& img_over_bitmap) {
    img_over = img_over_bitmap;
}

void LauncherButton::SetDepressedBitmap(const QPixmap& img_clicked_bitmap) {
    img_clicked = img_clicked_bitmap;
}

void LauncherButton::on_click() {}

QPixmap LauncherButton::asset(const QString& name) {
    return QPixmap(get_path(name));
}

void LauncherButton::loadLooks(const QString& stem) {
    img_base = asset("assets/" + stem + "_NORMAL.png");
    img_clicked = asset("assets/" + stem + "_DOWN.png");
    img_over = asset("assets/" + stem + "_ROLLOVER.png");
}

ButtonHost* LauncherButton::host(const char* operation) const {
    return ButtonHost::of(mainFrame, operation);
}

void LauncherButton::enterEvent(QEnterEvent*) {
    // A pressed button keeps its pressed look while the pointer leaves and comes back.
    if (!img_over.isNull() && !is_clicked && enabled) {
        setPixmap(img_over);
        repaint();
    }
}

void LauncherButton::leaveEvent(QEvent*) {
    if (!is_clicked && enabled) {
        setPixmap(img_base);
        repaint();
    }
}

// Neither handler calls QLabel's or ignores the event: the press and its
// release stay with the button whatever the mouse button.
void LauncherButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // With no pressed art the press is swallowed: no sound, and is_clicked stays false, so the
    // release calls no on_click().
    if (img_clicked.isNull() || !enabled)
        return;
    is_clicked = true;
    setPixmap(img_clicked);
    clickSound()->play();
    if (clickSoundObserver)
        clickSoundObserver();
}

void LauncherButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Switched off, a release shows the pressed art and leaves is_clicked as it was.
    if (!enabled) {
        setPixmap(img_clicked);
        repaint();
        return;
    }
    const bool wasPressed = is_clicked;
    is_clicked = false;
    // Only a release inside the button's own rect counts, so dragging off and letting go cancels
    // the click.
    const bool releasedOver = rect().contains(event->position().toPoint());
    setPixmap(releasedOver && !img_over.isNull() ? img_over : img_base);
    repaint();
    if (wasPressed && releasedOver)
        on_click();
}

}  // namespace launcher::gui
