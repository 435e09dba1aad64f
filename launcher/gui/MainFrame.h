#pragma once

#include "launcher/gui/SubFrame.h"
#include "launcher/gui/WindowEnvironment.h"

#include <QMainWindow>
#include <QMessageBox>

namespace launcher::gui {

class DownloadProgressBar;
class LauncherGUI;

// The launcher's top-level window: frameless, translucent, 1001 x 670,
// drawing nothing itself. Its one child, the canvas, holds every widget;
// the window forwards the facade's calls to it.
class MainFrame final : public QMainWindow {
    Q_OBJECT

public:
    MainFrame(LauncherGUI* gui, const WindowEnvironment& environment);

    LauncherGUI* gui() const { return m_gui; }
    SubFrame* subframe() const { return m_subframe; }

    // Closes the window, then asks the core to shut down.
    void shutdown();
    void minimize();

    void changeServerVersion(const QString& text);
    void doRelease(bool show);
    void changeUpdateText(const QString& text);
    DownloadProgressBar* getDownloadProgressBar() const;
    void setProgressBarEnabled(bool isEnabled);
    QString getUsername() const;
    void createInputDialog(const QString& title, const QString& message, const QString& username,
                           const QString& password, const CodeCallback& callback);
    void createMessageBox(const QString& message, const QString& informativeMessage,
                          const QString& windowTitle, const QString& detailedMessage,
                          QMessageBox::StandardButtons standardButtons = QMessageBox::Ok);

protected:
    // Every hide first closes the open settings panels. A hide by the
    // launcher also takes an open release-notes popup off the screen, and
    // the next show by the launcher brings it back above the window.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A close by the window system quits as the close button does.
    void closeEvent(QCloseEvent* event) override;

private:
    LauncherGUI* const m_gui;
    SubFrame* m_subframe;
    // The popup was open when the launcher hid the window, and there.
    bool m_releaseNotesHidden = false;
    QPoint m_releaseNotesPos;
};

}  // namespace launcher::gui
