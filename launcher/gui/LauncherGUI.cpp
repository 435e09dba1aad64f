/*
 * Forwards each of the window facade's slots to the main window, which passes most of them on to
 * its subframe. The Play toggle instead fetches the button from the subframe and calls it
 * directly. The main window is built in the constructor and owned through a unique pointer, so it
 * lives and dies with the facade.
 */
#include "launcher/gui/LauncherGUI.h"

#include "launcher/globals/Log.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/buttons/PlayButton.h"

namespace launcher::gui {

LauncherGUI::LauncherGUI(LauncherCoreInterface* core, const WindowEnvironment& environment)
    : m_core(core) {
    logLine(":LauncherGUI: Initializing...");
    // m_core is already set, so the window can reach core() through this facade while it is built
    // and later.
    m_mainFrame = std::make_unique<MainFrame>(this, environment);
}

// Defined here, where MainFrame is a complete type, so that the unique pointer can destroy it.
LauncherGUI::~LauncherGUI() = default;

void LauncherGUI::togglePlayButton(bool enabled) {
    PlayButton* play = m_mainFrame->subframe()->playButton();
    if (enabled)
        play->enable();
    else
        play->disable();
}

void LauncherGUI::setProgressBarEnabled(bool isEnabled) {
    m_mainFrame->setProgressBarEnabled(isEnabled);
}

DownloadProgressBar* LauncherGUI::getDownloadProgressBar() const {
    return m_mainFrame->getDownloadProgressBar();
}

void LauncherGUI::updateProgressBar(int percentage) {
    // Sets only the value; the bar stays shown or hidden as it was.
    getDownloadProgressBar()->setValue(percentage);
}

void LauncherGUI::changeUpdateText(const QString& text) {
    m_mainFrame->changeUpdateText(text);
}

void LauncherGUI::changeServerVersion(const QString& text) {
    m_mainFrame->changeServerVersion(text);
}

void LauncherGUI::doRelease(bool show) {
    m_mainFrame->doRelease(show);
}

void LauncherGUI::createInputDialog(const QString& title, const QString& message,
                                    const QString& username, const QString& password,
                                    const CodeCallback& callback) {
    m_mainFrame->createInputDialog(title, message, username, password, callback);
}

void LauncherGUI::createMessageBox(const QString& message, const QString& informativeMessage,
                                   const QString& windowTitle, const QString& detailedMessage,
                                   QMessageBox::StandardButtons standardButtons) {
    m_mainFrame->createMessageBox(message, informativeMessage, windowTitle, detailedMessage,
                                  standardButtons);
}

}  // namespace launcher::gui
