#pragma once

#include "launcher/gui/SubFrame.h"
#include "launcher/gui/WindowEnvironment.h"

#include <QMessageBox>
#include <QObject>

#include <memory>

namespace launcher::gui {

class DownloadProgressBar;
class LauncherCoreInterface;
class MainFrame;

// The window facade: the launcher core creates one with itself as `core`
// and drives the window through it. Its operations are slots, so the patch
// worker's signals connect to them directly. The window is built at once
// but stays hidden until the core shows it.
class LauncherGUI final : public QObject {
    Q_OBJECT

public:
    explicit LauncherGUI(LauncherCoreInterface* core, const WindowEnvironment& environment);
    ~LauncherGUI() override;

    LauncherCoreInterface* core() const { return m_core; }
    MainFrame* mainFrame() const { return m_mainFrame.get(); }

public slots:
    // Straight to the Play button, not through the window.
    void togglePlayButton(bool enabled);
    void setProgressBarEnabled(bool isEnabled);
    DownloadProgressBar* getDownloadProgressBar() const;
    // Sets the bar's value; leaves it shown or hidden as it is.
    void updateProgressBar(int percentage);
    void changeUpdateText(const QString& text);
    void changeServerVersion(const QString& text);
    void doRelease(bool show);
    void createInputDialog(const QString& title, const QString& message, const QString& username,
                           const QString& password, const CodeCallback& callback);
    void createMessageBox(const QString& message, const QString& informativeMessage,
                          const QString& windowTitle, const QString& detailedMessage,
                          QMessageBox::StandardButtons standardButtons = QMessageBox::Ok);

private:
    LauncherCoreInterface* const m_core;
    std::unique_ptr<MainFrame> m_mainFrame;
};

}  // namespace launcher::gui
