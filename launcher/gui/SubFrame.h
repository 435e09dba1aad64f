#pragma once

#include "launcher/gui/BackgroundCache.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/WindowDrag.h"
#include "launcher/gui/WindowEnvironment.h"
#include "launcher/gui/WindowLayout.h"
#include "launcher/gui/buttons/ButtonHost.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QWebEngineView;

namespace launcher::gui {

class AccountComboBox;
class BackgroundImageLoader;
class DownloadProgressBar;
class LauncherCheckBox;
class MainFrame;
class NewsPanel;
class PlayButton;
class ReleaseNotesApiView;

// The code prompt's callback: username, password and the code.
using CodeCallback = std::function<void(const QString&, const QString&, const QString&)>;

// The canvas of the main window: a label as large as the window whose own
// picture is the background art, holding every widget of the window at a
// fixed place (WindowLayout), the frame artwork lying above the picture and
// below the rest. It turns the player's input into logins, shows the dialogs
// the core asks for, and drags the frameless window.
//
// Each widget's object name is its member name here.
class SubFrame final : public QLabel, public ButtonHost {
    Q_OBJECT

public:
    SubFrame(MainFrame* mainFrame, const WindowEnvironment& environment);
    ~SubFrame() override;

    // The widgets the launcher core and the facade reach by name.
    AccountComboBox* accountBox() const { return m_accountBox; }
    QLineEdit* username_input() const { return m_username_input; }
    QLineEdit* password_input() const { return m_password_input; }
    QAction* unlockAction() const { return m_unlockAction; }
    LauncherCheckBox* rememberMe() const { return m_rememberMe; }
    PlayButton* playButton() const { return m_playButton; }
    FittedLabel* updatesLabel() const { return m_updatesLabel; }
    FittedLabel* launcherVersionLabel() const { return m_launcherVersionLabel; }
    FittedLabel* gameserverVersionLabel() const { return m_gameserverVersionLabel; }
    ReleaseNotesApiView* showRelease() const { return m_showRelease; }
    BackgroundImageLoader* backgroundLoader() const { return m_backgroundLoader.get(); }

    void setProgressBarEnabled(bool isEnabled);
    DownloadProgressBar* getDownloadProgressBar() const { return m_downloadProgressBar; }
    void changeUpdateText(const QString& text);
    void changeServerVersion(const QString& text);
    void doRelease(bool show);
    // The typed username without surrounding white space.
    QString getUsername() const;
    // The typed password exactly as typed.
    QString getPassword() const;

    // What the window's buttons call.
    void shutdown() override;
    void minimize() override;
    void showSettings() override;
    void handleEnterKey() override;
    void showStatus(const QString& text) override;

    // The two-step code prompt: a code entered with OK goes to `callback`
    // with the attempt's username and password. Returns when it closes.
    void createInputDialog(const QString& title, const QString& message, const QString& username,
                           const QString& password, const CodeCallback& callback);
    // The information box; returns when it closes.
    void createMessageBox(const QString& message, const QString& informativeMessage,
                          const QString& windowTitle, const QString& detailedMessage,
                          QMessageBox::StandardButtons standardButtons = QMessageBox::Ok);
    // Notes on the version label that launcher `version` installs on close.
    void showLauncherUpdateReady(const QString& version);

    // The live background and the news page, queued by the core after the
    // first paint. Each starts its work the first time only.
    void loadBackground();
    void loadNews();
    bool backgroundRequested() const { return m_backgroundRequested; }
    bool newsRequested() const;
    // The news view; null until the news is asked for.
    QWebEngineView* webView() const;

    // The drag state (see WindowDrag).
    bool isMouseMoving() const { return m_drag.isMouseMoving(); }
    std::optional<QPoint> lastMousePos() const { return m_drag.lastMousePos(); }
    void setSystemMoveForTesting(WindowDrag::SystemMove systemMove);

signals:
    // Once in the canvas's life: right after its first paint while the main
    // window is visible.
    void firstPainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _initUI();
    // Sets the launcher version label's text; the server's stands above it.
    void _setLauncherVersionText(const QString& text);
    // The cached live background, or a null pixmap when there is none.
    QPixmap _cachedBackground() const;
    static QPixmap _defaultBackground();
    // The loader's answers: a live picture's bytes, or none live.
    void _onBackgroundLoaded(const QByteArray& data);
    void _onNoLiveBackground();
    // Names a new widget after its member and moves it to its slot.
    template <typename Widget>
    Widget* placed(Widget* widget, const char* name, Slot slot);

    MainFrame* const m_mainFrame;
    const WindowEnvironment m_environment;
    const BackgroundCache m_backgroundCache;
    WindowDrag m_drag;
    bool _painted = false;
    std::unique_ptr<BackgroundImageLoader> m_backgroundLoader;
    bool m_backgroundRequested = false;

    AccountComboBox* m_accountBox = nullptr;
    QLineEdit* m_username_input = nullptr;
    QLineEdit* m_password_input = nullptr;
    QAction* m_unlockAction = nullptr;
    LauncherCheckBox* m_rememberMe = nullptr;
    PlayButton* m_playButton = nullptr;
    FittedLabel* m_updatesLabel = nullptr;
    DownloadProgressBar* m_downloadProgressBar = nullptr;
    FittedLabel* m_launcherVersionLabel = nullptr;
    FittedLabel* m_gameserverVersionLabel = nullptr;
    NewsPanel* m_news = nullptr;
    ReleaseNotesApiView* m_showRelease = nullptr;
};

}  // namespace launcher::gui
