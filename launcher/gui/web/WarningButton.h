#pragma once

#include "launcher/gui/buttons/LauncherButton.h"

#include <optional>

class QWebEngineView;

namespace launcher::gui {

// The status-page warning button: a click opens an embedded view of the game
// service's status page over the button's parent, the next click closes it.
// Every opening builds a new view and page and loads the page anew. Where
// the build has no embedded web view the button stays pressed and inert. No
// window of the launcher places one.
class WarningButton final : public LauncherButton {
    Q_OBJECT

public:
    explicit WarningButton(QWidget* mainFrame);

    // The open status view; null while none is open.
    QWebEngineView* statusWebView() const { return m_statusWebView; }

    // Whether the embedded web view can be used, the same for every button:
    // a build option, unless a test says otherwise.
    static bool webViewAvailable();
    // Test seam; nothing goes back to the build's answer.
    static void setWebViewAvailableForTesting(std::optional<bool> available);

protected:
    void on_click() override;

private:
    QWebEngineView* m_statusWebView = nullptr;
};

}  // namespace launcher::gui
