/*
 * Keeps the process-wide state of the widget tests: a click-sound count, a record of critical
 * messages and the mouse buttons held down. setUpGuiTests must run once, with a QApplication,
 * before any of it is used. It registers resources and display fonts, hooks the click-sound
 * observer and installs a message handler that chains to the previous one. The event helpers send
 * synthetic events synchronously through QApplication, so unaccepted ones reach the parents.
 */
#include "tests/gui/GuiTest.h"

#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/buttons/LauncherButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace launcher::test {

namespace {

int clickSoundPlays = 0;
// A depth, not a flag: while any ExpectCriticalMessages scope is alive, criticals are recorded
// without failing the test.
int expectingCriticals = 0;
QStringList criticalMessages;
QtMessageHandler previousHandler = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtCriticalMsg) {
        criticalMessages.append(text);
        if (expectingCriticals == 0)
            ADD_FAILURE() << "unexpected critical message: " << text.toStdString();
    }
    // Every message, critical or not, still reaches the previously installed handler, so output is
    // unchanged.
    previousHandler(type, context, text);
}

QPointF middleOr(QWidget* widget, QPointF pos) {
    // (-1, -1) stands for the widget's centre; e.g. a 100 x 38 button gets (49, 18).
    return pos == QPointF(-1, -1) ? QPointF(widget->rect().center()) : pos;
}

// Buttons held down across events, as a real pointer would report them.
Qt::MouseButtons held;

void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPointF pos) {
    // A press or double-click adds the button to `held`, and anything else removes it, so each
    // event's buttons state reflects the change it reports.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        held |= button;
    else
        held &= ~Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &event);
}

}  // namespace

bool setUpGuiTests() {
    if (!registerResources()) {
        std::fprintf(stderr, "the built-in resources did not register\n");
        return false;
    }
    // As the launcher core does at start-up, before any window exists.
    for (const char* file : DISPLAY_FONT_FILES) {
        if (QFontDatabase::addApplicationFont(get_path(QString::fromLatin1(file))) == -1) {
            std::fprintf(stderr, "the display font %s did not register\n", file);
            return false;
        }
    }
    gui::setClickSoundObserverForTesting([] { ++clickSoundPlays; });
    previousHandler = qInstallMessageHandler(recordMessages);
    return true;
}

// Snapshots the global count, so count() reports only the plays since construction.
ClickSoundCounter::ClickSoundCounter() : m_start(clickSoundPlays) {}

int ClickSoundCounter::count() const {
    return clickSoundPlays - m_start;
}

ExpectCriticalMessages::ExpectCriticalMessages() {
    ++expectingCriticals;
    // Each new scope clears the shared record, so an enclosing scope loses what it had gathered so
    // far.
    criticalMessages.clear();
}

ExpectCriticalMessages::~ExpectCriticalMessages() {
    --expectingCriticals;
}

QStringList ExpectCriticalMessages::messages() const {
    return criticalMessages;
}

QImage imageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QRect changedArea(const QImage& before, const QImage& after) {
    QRect area;
    // Scans every pixel of `before`, so `after` must be at least as large; identical images give a
    // null QRect.
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

QImage assetImage(const QString& name) {
    const QImage image = imageOf(QPixmap(get_path(name)));
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    return image;
}

QImage shownImage(const QLabel& label) {
    return imageOf(label.pixmap());
}

void enter(QWidget* widget) {
    const QPointF pos = widget->rect().center();
    QEnterEvent event(pos, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, Qt::MouseButton button, QPointF pos) {
    sendMouse(widget, QEvent::MouseButtonPress, button, middleOr(widget, pos));
}

void release(QWidget* widget, Qt::MouseButton button, QPointF pos) {
    sendMouse(widget, QEvent::MouseButtonRelease, button, middleOr(widget, pos));
}

void doubleClickPress(QWidget* widget, Qt::MouseButton button) {
    sendMouse(widget, QEvent::MouseButtonDblClick, button, middleOr(widget, {-1, -1}));
}

void click(QWidget* widget, Qt::MouseButton button) {
    press(widget, button);
    release(widget, button);
}

void whenReady(std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(std::chrono::seconds(10));
    // The lambda captures by value, so the deadline lives in a shared_ptr that outlasts this call
    // and starts its ten seconds here.
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (ready()) {
            poll->deleteLater();
            poll->stop();
            action();
        } else if (deadline->hasExpired()) {
            poll->deleteLater();
            poll->stop();
            ADD_FAILURE() << "timed out waiting for a modal window";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    // Polls every 5 ms from the event loop, so it also fires inside a modal dialog's exec().
    poll->start(5);
}

}  // namespace launcher::test
