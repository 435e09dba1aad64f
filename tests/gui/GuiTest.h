#pragma once

// Shared fixture of the widget tests: a QApplication with the built-in
// resources and the display font registered as the launcher registers them,
// a count of click-sound plays, a record of critical messages (an unexpected
// one fails the running test), and real mouse events.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPixmap;
class QWidget;

namespace launcher::test {

// Sets the application up; called once by the widget tests' main. False
// (with a message) when the resources or the display font do not register.
bool setUpGuiTests();

// Counts the plays of the click sound from its construction on.
class ClickSoundCounter {
public:
    ClickSoundCounter();
    int count() const;

private:
    int m_start;
};

// Takes the critical messages of its lifetime instead of failing the test.
class ExpectCriticalMessages {
public:
    ExpectCriticalMessages();
    ~ExpectCriticalMessages();
    ExpectCriticalMessages(const ExpectCriticalMessages&) = delete;
    ExpectCriticalMessages& operator=(const ExpectCriticalMessages&) = delete;

    QStringList messages() const;
};

// Images in one format, so that equal pixels compare equal.
QImage imageOf(const QPixmap& pixmap);
// The bounding box of the pixels in which two pictures of one size differ.
QRect changedArea(const QImage& before, const QImage& after);
QImage assetImage(const QString& name);
// What a label shows now.
QImage shownImage(const QLabel& label);

// Mouse and pointer events as Qt delivers them, so that an event a widget
// leaves unaccepted goes on to its parent. Positions in the widget's own
// coordinates; no position means the middle.
void enter(QWidget* widget);
void leave(QWidget* widget);
void press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPointF pos = {-1, -1});
void release(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPointF pos = {-1, -1});
void doubleClickPress(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);

// Runs `action` from the event loop as soon as `ready` holds, for code that
// blocks in a modal loop (a dialog's exec()). Fails the test when `ready`
// does not come true within the time-out.
void whenReady(std::function<bool()> ready, std::function<void()> action);

}  // namespace launcher::test
