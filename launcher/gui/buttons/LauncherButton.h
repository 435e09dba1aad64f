#pragma once

#include <QLabel>
#include <QPixmap>

#include <functional>

class QSoundEffect;

namespace launcher::gui {

class ButtonHost;

// The base of every clickable button of the launcher: a label showing one of
// three looks (normal, hover, pressed) that plays the shared click on a left
// press and calls on_click() when that press is released over the button.
// It reacts to the left button only and keeps every mouse press and release
// to itself, so a press on a button never reaches the window behind it
// (where it would start a drag).
//
// A subclass sets the three looks in its constructor, shows img_base and
// sizes itself. A null img_over means no hover look; a null img_clicked
// means the button never clicks.
class LauncherButton : public QLabel {
    Q_OBJECT

public:
    explicit LauncherButton(QWidget* mainFrame);

    void SetHoverBitmap(const QPixmap& img_over_bitmap);
    void SetDepressedBitmap(const QPixmap& img_clicked_bitmap);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Called last, after a left press released over the button.
    virtual void on_click();

    // A built-in image by its asset name, e.g. "assets/PLAY_DOWN.png"; a null
    // pixmap when it does not load.
    static QPixmap asset(const QString& name);
    // Sets img_base, img_clicked and img_over, in that order, from the built-in
    // images "assets/<stem>_NORMAL.png", "_DOWN.png" and "_ROLLOVER.png".
    void loadLooks(const QString& stem);

    // The parent as the host of this button's operation; null (and reported)
    // when the parent offers none.
    ButtonHost* host(const char* operation) const;

    QWidget* const mainFrame;
    bool is_clicked = false;
    // The button's own switch, apart from QWidget's enabled state (the widget
    // keeps receiving events): false freezes the look and stops clicks.
    bool enabled = true;
    QPixmap img_base;
    QPixmap img_over;
    QPixmap img_clicked;
};

// The one click sound of every button, made on first use and owned by the
// application.
QSoundEffect* clickSound();

// Test seam: called after each play of the click sound (tests have no audio
// device). An empty function removes it.
void setClickSoundObserverForTesting(std::function<void()> observer);

// Test seam: the click sound goes; the next use makes it anew, as the
// first use in a process does.
void resetClickSoundForTesting();

}  // namespace launcher::gui
