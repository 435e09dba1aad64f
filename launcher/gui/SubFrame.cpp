#include "launcher/gui/SubFrame.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/BackgroundArt.h"
#include "launcher/gui/BackgroundImageLoader.h"
#include "launcher/gui/DisplayFont.h"
#include "launcher/gui/DownloadProgressBar.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/LauncherCoreInterface.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/LoginFrame.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/buttons/AccountButton.h"
#include "launcher/gui/buttons/CloseButton.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/LeaderboardsButton.h"
#include "launcher/gui/buttons/MinimizeButton.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/buttons/ReleaseNotesButton.h"
#include "launcher/gui/buttons/SettingsButton.h"
#include "launcher/gui/buttons/SupportButton.h"
#include "launcher/gui/buttons/WebsiteButton.h"
#include "launcher/gui/buttons/WikiButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "launcher/gui/web/NewsPanel.h"
#include "launcher/gui/web/ReleaseNotesApiView.h"

#include <QAction>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
#include <QRhiWidget>
#else
#include <QOpenGLWidget>
#endif

#include <algorithm>
#include <cmath>

namespace launcher::gui {

namespace {

// The launcher version label's colour in a test environment.
constexpr const char* TEST_VERSION_COLOR = "#ff8c1a";
constexpr int VERSION_LABEL_HEIGHT = 23;
constexpr int PROGRESS_FONT_SIZE = 15;
constexpr int REMEMBER_ME_FONT_SIZE = 14;

// A hidden child that gives a window, from its first show, the composition
// that a web view needs when it is added later. Without it Qt makes the
// window's native window anew then: mapped above the boxes opened over it,
// and, without a window manager, at the screen's corner rather than where
// Qt had placed it.
QWidget* makeCompositingStandIn(QWidget* parent) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    return new QRhiWidget(parent);
#else
    // Before Qt 6.7 an OpenGL widget sets up that composition.
    return new QOpenGLWidget(parent);
#endif
}

// A version label's lines: one for the server's, two for the launcher's,
// which may carry the test domain and a note of a downloaded update.
constexpr int VERSION_MAX_LINES = 2;
// How far apart the server's and the launcher's version lines stand.
constexpr int VERSION_LINE_PITCH = 18;

// A label of the canvas's texts (the status line and the version lines):
// the display font in the labels' colour, on at most `maxLines` lines.
FittedLabel* fittedLabel(QWidget* parent, int maxLines, int sideMargin = 0) {
    auto* label =
        new FittedLabel(parent, {VERSION_LABEL_HEIGHT, maxLines, MIN_LABEL_FONT_SIZE, sideMargin});
    label->setFont(displayFont(STATUS_FONT_SIZE));
    label->setStyleSheet(QLatin1String(CSS_VERSION_LABEL));
    return label;
}

// Makes room above a label's one-line place for `lines` lines, its foot
// staying where it is.
void growUpwards(FittedLabel* label, int lines) {
    const QRect place = label->geometry();
    const int height = label->boxHeight(lines);
    label->setGeometry(place.x(), place.bottom() + 1 - height, place.width(), height);
}

}  // namespace

template <typename Widget>
Widget* SubFrame::placed(Widget* widget, const char* name, Slot slot) {
    widget->setObjectName(QLatin1String(name));
    place(widget, slot, m_environment.platform);
    return widget;
}

SubFrame::SubFrame(MainFrame* mainFrame, const WindowEnvironment& environment)
    : QLabel(mainFrame),
      m_mainFrame(mainFrame),
      m_environment(environment),
      m_backgroundCache(environment.dataDir),
      m_drag(this) {
    resize(WINDOW_SIZE);
    // The frame artwork first, so every later widget lies above it.
    (new BackgroundArt(this))->setObjectName(QStringLiteral("backgroundArt"));
    const QPixmap cached = _cachedBackground();
    setPixmap(cached.isNull() ? _defaultBackground() : cached);
    m_backgroundLoader = std::make_unique<BackgroundImageLoader>();
    // The loader's signals come from its thread and are delivered here queued.
    connect(m_backgroundLoader.get(), &BackgroundImageLoader::loaded, this,
            &SubFrame::_onBackgroundLoaded);
    connect(m_backgroundLoader.get(), &BackgroundImageLoader::noneLive, this,
            &SubFrame::_onNoLiveBackground);
    _initUI();
    show();
}

SubFrame::~SubFrame() {
    // A QThread destroyed while it runs ends the process.
    m_backgroundLoader->wait();
}

void SubFrame::_initUI() {
    const Platform platform = m_environment.platform;
    placed(new LoginFrame(this), "loginFrame", Slot::LoginFrame);
    placed(new CloseButton(this), "closeButton", Slot::CloseButton);
    placed(new MinimizeButton(this), "minimizeButton", Slot::MinimizeButton);
    m_playButton = placed(new PlayButton(this), "playButton", Slot::PlayButton);
    m_rememberMe = placed(new LauncherCheckBox(QStringLiteral("Save Login?"), this), "rememberMe",
                          Slot::RememberMe);
    // A step smaller than elsewhere, so that the "?" stays off the login
    // frame's rim.
    m_rememberMe->setFont(displayFont(REMEMBER_ME_FONT_SIZE));
    placed(new WebsiteButton(this), "websiteButton", Slot::WebsiteButton);
    placed(new SupportButton(this), "supportButton", Slot::SupportButton);
    placed(new WikiButton(this), "wikiButton", Slot::WikiButton);
    placed(new AccountButton(this), "accountButton", Slot::AccountButton);
    placed(new ReleaseNotesButton(this), "releaseNotesButton", Slot::ReleaseNotesButton);
    placed(new LeaderboardsButton(this), "leaderboardsButton", Slot::LeaderboardsButton);
    placed(new SettingsButton(this), "settingsButton", Slot::SettingsButton);

    m_accountBox = placed(new AccountComboBox(this), "accountBox", Slot::AccountBox);
    m_username_input = m_accountBox->lineEdit();
    m_username_input->setObjectName(QStringLiteral("username_input"));
    m_username_input->setFocus();
    connect(m_username_input, &QLineEdit::returnPressed, this, &SubFrame::handleEnterKey);

    m_password_input = placed(new QLineEdit(this), "password_input", Slot::PasswordInput);
    m_password_input->setStyleSheet(QLatin1String(LINE_EDIT_CSS));
    m_password_input->setPlaceholderText(QStringLiteral("Password"));
    m_password_input->setEchoMode(QLineEdit::Password);
    connect(m_password_input, &QLineEdit::returnPressed, this, &SubFrame::handleEnterKey);

    m_unlockAction = m_password_input->addAction(
        QIcon(get_path(QStringLiteral("assets/TOUCH_ID.png"))), QLineEdit::TrailingPosition);
    m_unlockAction->setObjectName(QStringLiteral("unlockAction"));
    m_unlockAction->setVisible(false);
    connect(m_unlockAction, &QAction::triggered, this, &SubFrame::handleEnterKey);

    m_updatesLabel = placed(fittedLabel(this, STATUS_MAX_LINES, STATUS_TEXT_MARGIN), "updatesLabel",
                            Slot::UpdatesLabel);
    m_updatesLabel->setAlignment(Qt::AlignCenter);
    growUpwards(m_updatesLabel, STATUS_MAX_LINES);

    m_downloadProgressBar =
        placed(new DownloadProgressBar(this), "downloadProgressBar", Slot::DownloadProgressBar);
    m_downloadProgressBar->reset();
    m_downloadProgressBar->setTextVisible(true);
    m_downloadProgressBar->setOrientation(Qt::Horizontal);
    m_downloadProgressBar->setFont(displayFont(PROGRESS_FONT_SIZE));
    m_downloadProgressBar->setStyleSheet(QLatin1String(CSS_DOWNLOAD_PROGRESS_BAR));
    m_downloadProgressBar->hide();

    m_launcherVersionLabel = placed(fittedLabel(this, VERSION_MAX_LINES), "launcherVersionLabel",
                                    Slot::LauncherVersionLabel);
    if (m_environment.testDomain) {
        QString versionCss = QLatin1String(CSS_VERSION_LABEL);
        versionCss.replace(QLatin1String(DISPLAY_COLOR), QLatin1String(TEST_VERSION_COLOR));
        m_launcherVersionLabel->setStyleSheet(versionCss);
    }
    growUpwards(m_launcherVersionLabel, VERSION_MAX_LINES);

    m_gameserverVersionLabel =
        placed(fittedLabel(this, 1), "gameserverVersionLabel", Slot::GameserverVersionLabel);
    _setLauncherVersionText(m_environment.launcherVersionText);

    // The news view itself comes after the first paint.
    m_news = new NewsPanel(this);

    m_showRelease = new ReleaseNotesApiView(this, platform);
    m_showRelease->setObjectName(QStringLiteral("showRelease"));

    // Qt cannot show a window that holds an OpenGL widget without OpenGL.
    if (platform != Platform::Windows && m_environment.openGL) {
        placed(makeCompositingStandIn(this), "compositingStandIn", Slot::CompositingStandIn)
            ->hide();
        // The popup is a window of its own, with a web view of its own.
        makeCompositingStandIn(m_showRelease)->hide();
    }

    // Hover moves too, for the manual drag.
    setMouseTracking(true);
}

void SubFrame::setProgressBarEnabled(bool isEnabled) {
    m_downloadProgressBar->setVisible(isEnabled);
}

void SubFrame::changeUpdateText(const QString& text) {
    m_updatesLabel->setText(text);
}

void SubFrame::changeServerVersion(const QString& text) {
    m_gameserverVersionLabel->setText(text);
}

void SubFrame::doRelease(bool show) {
    m_showRelease->onRequest(show);
}

QString SubFrame::getUsername() const {
    return m_username_input->text().trimmed();
}

QString SubFrame::getPassword() const {
    return m_password_input->text();
}

void SubFrame::showStatus(const QString& text) {
    changeUpdateText(text);
}

void SubFrame::shutdown() {
    m_mainFrame->shutdown();
}

void SubFrame::minimize() {
    m_mainFrame->minimize();
}

void SubFrame::showSettings() {
    // Window-modal and deleted when closed; the main window closes it when
    // it hides.
    auto* panel = new SettingsDialog(this, m_mainFrame->gui()->core()->settingsActions());
    panel->open();
}

void SubFrame::handleEnterKey() {
    const QString username = getUsername();
    const QString password = getPassword();
    if (username.isEmpty() && password.isEmpty()) {
        changeUpdateText(QStringLiteral("Ye need to enter a username and password."));
        m_username_input->setFocus();
        return;
    }
    if (username.isEmpty()) {
        changeUpdateText(QStringLiteral("Ye need to enter a username."));
        m_username_input->setFocus();
        return;
    }
    LauncherCoreInterface* core = m_mainFrame->gui()->core();
    if (password.trimmed().isEmpty()) {
        if (core->tryTouchIDLogin(username))
            return;
        changeUpdateText(QStringLiteral("Ye need to enter a password."));
        m_password_input->setFocus();
        return;
    }
    core->handleLogin(username, password, std::nullopt);
}

void SubFrame::createInputDialog(const QString& title, const QString& message,
                                 const QString& username, const QString& password,
                                 const CodeCallback& callback) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Two-Step Login"));
    dialog.setLabelText(message.isEmpty() ? title : message);
    if (auto* label = dialog.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dialog.resize(100, 100);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString code = dialog.textValue().trimmed();
    if (!code.isEmpty())
        callback(username, password, code);
}

void SubFrame::createMessageBox(const QString& message, const QString& informativeMessage,
                                const QString& windowTitle, const QString& detailedMessage,
                                QMessageBox::StandardButtons standardButtons) {
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informativeMessage);
    box.setWindowTitle(windowTitle);
    box.setDetailedText(detailedMessage);
    box.setStandardButtons(standardButtons);
    // The informative text's label reads markup unless told otherwise.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

void SubFrame::showLauncherUpdateReady(const QString& version) {
    QLabel* label = m_launcherVersionLabel;
    _setLauncherVersionText(label->text() + QStringLiteral("  (v") + version +
                            QStringLiteral(" on close)"));
    label->setToolTip(QStringLiteral("Launcher v") + version +
                      QStringLiteral(" is downloaded and installs when you close the launcher."));
}

void SubFrame::_setLauncherVersionText(const QString& text) {
    m_launcherVersionLabel->setText(text);
    // The server's version stands a line above the launcher's first line.
    const QVector<QRectF> lines = m_launcherVersionLabel->lineRects();
    const qreal firstCentre =
        m_launcherVersionLabel->y() +
        (lines.isEmpty() ? m_launcherVersionLabel->height() - VERSION_LABEL_HEIGHT / 2.0
                         : lines.first().center().y());
    m_gameserverVersionLabel->move(m_launcherVersionLabel->x(),
                                   static_cast<int>(std::lround(firstCentre - VERSION_LINE_PITCH -
                                                                VERSION_LABEL_HEIGHT / 2.0)));
}

void SubFrame::setSystemMoveForTesting(WindowDrag::SystemMove systemMove) {
    m_drag.setSystemMoveForTesting(std::move(systemMove));
}

void SubFrame::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // A paint while the window is hidden does not count.
    if (!_painted && m_mainFrame->isVisible()) {
        _painted = true;
        emit firstPainted();
    }
}

// The drag handlers keep their events: a press on the canvas is the canvas's.
void SubFrame::mousePressEvent(QMouseEvent* event) {
    m_drag.press(*event);
}

void SubFrame::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.release(*event);
}

void SubFrame::mouseMoveEvent(QMouseEvent* event) {
    m_drag.move(*event);
}

void SubFrame::leaveEvent(QEvent* /*event*/) {
    m_drag.leave();
}

}  // namespace launcher::gui
