#pragma once

#include "launcher/logins/UnlockProvider.h"
#include "launcher/logins/WinRt.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace launcher {

// Windows Hello through the user-consent verifier. The availability is
// settled by the first isAvailable(), which waits for it in a nested event
// loop (at most about 2 s, the window stays live); the prompt opens over the
// window that `windowHandle` names and is polled from a timer. Every failure
// ends in one ":WindowsHello: " line and the safe answer.
class WindowsHello final : public UnlockProvider {
    Q_OBJECT

public:
    using WindowHandle = std::function<quintptr()>;

    // Binds combase on first use; on another system every use fails with
    // "not Windows". Touches no system interface.
    explicit WindowsHello(WindowHandle windowHandle = {});
    // For tests: these entry points instead of combase's.
    WindowsHello(WindowHandle windowHandle, const winrt::EntryPoints& entryPoints);
    ~WindowsHello() override;

    // Other slots run while the first call waits; delete the provider only
    // with deleteLater() meanwhile.
    bool isAvailable() override;
    // Ignored while a prompt is open.
    void authenticate(const QString& reason) override;

private:
    static constexpr int AVAILABILITY_STEP_MS = 20;

    winrt::Result<winrt::WinRT*> _api();
    bool _checkAvailability();
    winrt::Result<winrt::AsyncOperation> _requestAvailability();
    std::optional<winrt::WinRtError> _openPrompt(const QString& reason);
    void _poll();

    WindowHandle m_windowHandle;
    std::function<winrt::Result<winrt::EntryPoints>()> m_bind;
    std::optional<winrt::WinRT> m_winrt;             // made on first use
    std::optional<winrt::AsyncOperation> m_pending;  // the open prompt
    QTimer m_timer;
    std::optional<bool> m_available;  // settled by the first isAvailable()
};

}  // namespace launcher
