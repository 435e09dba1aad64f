#include "launcher/gui/MainFrame.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/LauncherCoreInterface.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/WindowLayout.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "launcher/gui/web/ReleaseNotesApiView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace launcher::gui {

MainFrame::MainFrame(LauncherGUI* gui, const WindowEnvironment& environment)
    : QMainWindow(nullptr, Qt::FramelessWindowHint), m_gui(gui) {
    const QString title = QString::fromLatin1(WINDOW_TITLE);
    setWindowTitle(environment.testDomain
                       ? QStringLiteral("%1 (TEST: %2)").arg(title, *environment.testDomain)
                       : title);
    resize(WINDOW_SIZE);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    QIcon icon;
    icon.addFile(get_path(QStringLiteral("assets/AppIcon.png")));
    setWindowIcon(icon);
    m_subframe = new SubFrame(this, environment);
}

void MainFrame::shutdown() {
    close();
    m_gui->core()->shutdown();
}

void MainFrame::minimize() {
    setWindowState(Qt::WindowMinimized);
}

void MainFrame::changeServerVersion(const QString& text) {
    m_subframe->changeServerVersion(text);
}

void MainFrame::doRelease(bool show) {
    m_subframe->doRelease(show);
}

void MainFrame::changeUpdateText(const QString& text) {
    m_subframe->changeUpdateText(text);
}

DownloadProgressBar* MainFrame::getDownloadProgressBar() const {
    return m_subframe->getDownloadProgressBar();
}

void MainFrame::setProgressBarEnabled(bool isEnabled) {
    m_subframe->setProgressBarEnabled(isEnabled);
}

QString MainFrame::getUsername() const {
    return m_subframe->getUsername();
}

void MainFrame::createInputDialog(const QString& title, const QString& message,
                                  const QString& username, const QString& password,
                                  const CodeCallback& callback) {
    m_subframe->createInputDialog(title, message, username, password, callback);
}

void MainFrame::createMessageBox(const QString& message, const QString& informativeMessage,
                                 const QString& windowTitle, const QString& detailedMessage,
                                 QMessageBox::StandardButtons standardButtons) {
    m_subframe->createMessageBox(message, informativeMessage, windowTitle, detailedMessage,
                                 standardButtons);
}

void MainFrame::hideEvent(QHideEvent* event) {
    // Panels are the canvas's children: search the whole tree.
    for (SettingsDialog* panel : findChildren<SettingsDialog*>())
        panel->close();
    // A window that never asked for a place (the window manager placed it,
    // or moved it for a drag) is placed anew when it is shown again: asking
    // for the place it has keeps it there.
    if (!event->spontaneous() && windowHandle())
        windowHandle()->setPosition(windowHandle()->position());
    // The popup is a window of its own and would stay on the desktop while
    // the game runs. Minimising (a hide from the window system) is left to
    // the window system, which takes the popup along with its window.
    ReleaseNotesApiView* popup = m_subframe->showRelease();
    if (!event->spontaneous() && popup->isVisible()) {
        m_releaseNotesHidden = true;
        m_releaseNotesPos = popup->pos();
        popup->hide();
    }
    QMainWindow::hideEvent(event);
}

void MainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || !m_releaseNotesHidden)
        return;
    // The window is mapped after this event, and a window manager raises
    // it then: the popup follows, so that the window does not cover it.
    ReleaseNotesApiView* popup = m_subframe->showRelease();
    QTimer::singleShot(0, popup, [this, popup] {
        if (!isVisible() || !std::exchange(m_releaseNotesHidden, false))
            return;
        // Where it was: Qt centres a dialog anew at every show unless it was
        // moved, and a window manager would place it anew.
        popup->move(m_releaseNotesPos);
        popup->show();
        popup->raise();
        // A box that the launcher opened over the window meanwhile (after a
        // crash) stays in front.
        if (QWidget* box = QApplication::activeModalWidget())
            box->raise();
    });
}

void MainFrame::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->spontaneous() && event->isAccepted())
        m_gui->core()->shutdown();
}

}  // namespace launcher::gui
