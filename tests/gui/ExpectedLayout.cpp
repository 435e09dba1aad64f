/*
 * Builds the table of expected canvas widgets for a platform, a test environment and an OpenGL
 * choice, and turns a row into the rectangle its widget must fill. Rows keep creation order. The
 * Mac moves the close and minimize buttons to the left, and a test environment lifts the server
 * version. A non-Windows OpenGL window gets one extra hidden row before the last.
 */
#include "tests/gui/ExpectedLayout.h"

#include <QWidget>
#include <QtGlobal>

namespace launcher::test {

std::vector<ExpectedRow> expectedLayout(Platform platform, bool testEnvironment, bool openGL) {
    const bool mac = platform == Platform::Mac;
    // A default QSize is invalid (-1 x -1): in `size` it means the widget keeps its own size, and
    // in `art` it means no artwork size applies.
    const QSize own;
    std::vector<ExpectedRow> rows{
        {"backgroundArt", "BackgroundArt", {0, 0}, own, {1001, 670}, true},
        {"loginFrame", "LoginFrame", {490, 220}, own, {366, 101}, true},
        {"closeButton", "CloseButton", mac ? QPoint(40, 25) : QPoint(933, 25), own, {28, 28}, true},
        {"minimizeButton",
         "MinimizeButton",
         mac ? QPoint(74, 25) : QPoint(899, 25),
         own,
         {28, 28},
         true},
        {"playButton", "PlayButton", {740, 242}, own, {100, 38}, true},
        {"rememberMe", "LauncherCheckBox", {741, 285}, own, own, true},
        {"websiteButton", "WebsiteButton", {70, 585}, own, own, true},
        {"supportButton", "SupportButton", {203, 585}, own, own, true},
        {"wikiButton", "WikiButton", {336, 585}, own, own, true},
        {"accountButton", "AccountButton", {470, 585}, own, own, true},
        {"releaseNotesButton", "ReleaseNotesButton", {602, 585}, own, own, true},
        {"leaderboardsButton", "LeaderboardsButton", {735, 585}, own, own, true},
        {"settingsButton", "SettingsButton", {8, 594}, own, {40, 40}, true},
        {"accountBox", "AccountComboBox", {515, 235}, {210, 29}, own, true},
        {"password_input", "QLineEdit", {515, 276}, {210, 29}, own, true},
        // The status line's and the launcher version's boxes hold a second
        // line above their one-line places, (369, 190) and (40, 76).
        {"updatesLabel", "FittedLabel", {369, 166}, {600, 47}, own, true},
        {"downloadProgressBar", "DownloadProgressBar", {500, 200}, {330, 30}, own, false},
        {"launcherVersionLabel", "FittedLabel", {40, 52}, {210, 47}, own, true},
        // A test domain takes the launcher version onto a second line, and the
        // server's version moves up a line with it.
        {"gameserverVersionLabel",
         "FittedLabel",
         {40, testEnvironment ? 34 : 58},
         {210, 23},
         own,
         true},
    };
    // Only off Windows with OpenGL; the class depends on the Qt version built against, with 6.7
    // and later taking QRhiWidget.
    if (platform != Platform::Windows && openGL) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
        const char* standIn = "QRhiWidget";
#else
        const char* standIn = "QOpenGLWidget";
#endif
        rows.push_back({"compositingStandIn", standIn, {0, 0}, {0, 0}, own, false});
    }
    // Always the last row: hidden, with a default position of (0, 0).
    rows.push_back({"showRelease", "ReleaseNotesApiView", {}, own, own, false});
    return rows;
}

QRect expectedRect(const ExpectedRow& row, const QWidget& widget) {
    // A table size wins, then the artwork size, and only without either the size hint; e.g. the
    // play button gets (740, 242) 100 x 38 whatever its hint.
    if (row.size.isValid())
        return {row.pos, row.size};
    return {row.pos, row.art.isValid() ? row.art : widget.sizeHint()};
}

}  // namespace launcher::test
