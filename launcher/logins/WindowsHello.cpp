/*
 * Drives Windows Hello through the user-consent verifier. _api() binds the entry points on first
 * use and keeps a WinRT made from them; a bind that fails is tried again on the next call.
 * isAvailable() runs the availability check once, waiting for it in a nested event loop, and keeps
 * the answer. authenticate() opens the prompt through the interop factory and keeps the operation
 * in m_pending; m_timer polls it every POLL_MS until it leaves the started state, then finished()
 * is emitted once. Each failure writes one ":WindowsHello: " log line and answers false.
 */
#include "launcher/logins/WindowsHello.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/Combase.h"

#include <QEventLoop>
#include <QPointer>

#include <map>
#include <string_view>
#include <utility>

namespace launcher {

using winrt::AsyncOperation;
using winrt::ComPtr;
using winrt::GUID;
using winrt::HResult;
using winrt::Result;
using winrt::WinRtError;

namespace {

void logLineOf(std::string_view text, const std::string& detail) {
    // Only the detail goes through escapeControls; the fixed text is written as given.
    logLine(std::string(":WindowsHello: ") + std::string(text) + escapeControls(detail));
}

// The table's text for `value`, the value in decimal when the table lacks
// it, or "None" without a value.
std::string describe(const std::optional<std::int32_t>& value,
                     const std::map<std::int32_t, std::string_view>& names) {
    if (!value)
        return "None";
    const auto found = names.find(*value);
    // A value missing from the table comes out in decimal, for example 7 as "7".
    return found != names.end() ? std::string(found->second) : std::to_string(*value);
}

}  // namespace

WindowsHello::WindowsHello(WindowHandle windowHandle)
    : m_windowHandle(std::move(windowHandle)), m_bind(&platform::bindCombase) {
    m_timer.setInterval(winrt::POLL_MS);
    // The timer is connected here but started only by authenticate().
    connect(&m_timer, &QTimer::timeout, this, &WindowsHello::_poll);
}

WindowsHello::WindowsHello(WindowHandle windowHandle, const winrt::EntryPoints& entryPoints)
    : WindowsHello(std::move(windowHandle)) {
    m_bind = [entryPoints] { return Result<winrt::EntryPoints>(entryPoints); };
}

WindowsHello::~WindowsHello() = default;

Result<winrt::WinRT*> WindowsHello::_api() {
    // Only a successful bind is kept, so a failed one is tried again on the next call.
    if (!m_winrt) {
        const Result<winrt::EntryPoints> entryPoints = m_bind();
        if (!entryPoints)
            return Result<winrt::WinRT*>::failure(entryPoints.error());
        m_winrt.emplace(entryPoints.value());
    }
    return &*m_winrt;
}

bool WindowsHello::isAvailable() {
    if (!m_available) {
        // The check runs other slots while it waits; one of them may have
        // deleted this provider.
        const QPointer<WindowsHello> self(this);
        const bool available = _checkAvailability();
        // With the provider deleted, the answer is returned without writing any member.
        if (!self)
            return available;
        // False is kept too, so a check that timed out is not run again.
        m_available = available;
    }
    return *m_available;
}

Result<AsyncOperation> WindowsHello::_requestAvailability() {
    const Result<winrt::WinRT*> api = _api();
    if (!api)
        return Result<AsyncOperation>::failure(api.error());
    const Result<ComPtr> statics = api.value()->factory(winrt::IID_STATICS);
    if (!statics)
        return Result<AsyncOperation>::failure(statics.error());
    // The factory is released when this returns, before the wait.
    void* raw = nullptr;
    const HResult hr =
        winrt::_call<void**>(statics.value().get(), winrt::STATICS_CHECK_AVAILABILITY, &raw);
    // The result is owned before the HRESULT is tested, so an object handed out along with a
    // failure code is still released.
    ComPtr operation(raw);
    if (winrt::failed(hr))
        return Result<AsyncOperation>::failure({winrt::failureText("CheckAvailabilityAsync", hr)});
    return AsyncOperation::wrap(std::move(operation));
}

bool WindowsHello::_checkAvailability() {
    Result<AsyncOperation> requested = _requestAvailability();
    if (!requested) {
        logLineOf("Availability check failed: ", requested.error().message);
        return false;
    }
    AsyncOperation operation = std::move(requested).value();

    // At most 100 steps; `waited` counts the steps, not the time that passed.
    QEventLoop loop;
    int waited = 0;
    // 2000 ms in 20 ms steps makes at most 100 turns; each exec() runs until its single-shot
    // quits, and other events are handled meanwhile.
    while (operation.status() == winrt::ASYNC_STARTED && waited < winrt::AVAILABILITY_TIMEOUT_MS) {
        QTimer::singleShot(AVAILABILITY_STEP_MS, &loop, &QEventLoop::quit);
        loop.exec();
        waited += AVAILABILITY_STEP_MS;
    }
    // From here on only the operation and the log are used: the provider
    // may be gone.
    std::optional<std::int32_t> availability;
    // An operation still started after the last step, or in the cancelled or error state, leaves
    // `availability` empty and is logged as "None".
    if (operation.status() == winrt::ASYNC_COMPLETED)
        availability = operation.result();
    operation.close();
    // An empty optional never equals AVAILABLE, so a missing result counts as unavailable.
    if (availability != winrt::AVAILABLE) {
        logLineOf("Unavailable: ", describe(availability, winrt::AVAILABILITY_NAMES));
        return false;
    }
    return true;
}

void WindowsHello::authenticate(const QString& reason) {
    // A second request while a prompt is open gets no finished() of its own.
    if (m_pending)
        return;
    if (const std::optional<WinRtError> failure = _openPrompt(reason)) {
        logLineOf("Could not start Windows Hello: ", failure->message);
        // Emitted before authenticate() returns, as UnlockProvider requires of a start that fails.
        emit finished(false);
        return;
    }
    m_timer.start();
}

std::optional<WinRtError> WindowsHello::_openPrompt(const QString& reason) {
    const Result<winrt::WinRT*> api = _api();
    if (!api)
        return api.error();
    // Declared in this order so that the message string goes first and the
    // factory after it, however this returns.
    const Result<ComPtr> interop = api.value()->factory(winrt::IID_INTEROP);
    if (!interop)
        return interop.error();
    const Result<winrt::HString> message = api.value()->hstring(reason.toStdU16String());
    if (!message)
        return message.error();
    // Without a callback the prompt is requested for window 0.
    const std::uintptr_t window = m_windowHandle ? m_windowHandle() : 0;
    const Result<GUID> wanted = GUID::parse(winrt::IID_ASYNC_VERIFICATION);
    if (!wanted)
        return wanted.error();
    void* raw = nullptr;
    const HResult hr = winrt::_call<std::uintptr_t, void*, const GUID*, void**>(
        interop.value().get(), winrt::INTEROP_REQUEST_FOR_WINDOW, window, message.value().get(),
        &wanted.value(), &raw);
    ComPtr operation(raw);
    if (winrt::failed(hr))
        return WinRtError{winrt::failureText("RequestVerificationForWindowAsync", hr)};
    Result<AsyncOperation> pending = AsyncOperation::wrap(std::move(operation));
    if (!pending)
        return pending.error();
    // m_pending is set only once every step above has succeeded, so a failed start leaves no
    // prompt pending.
    m_pending.emplace(std::move(pending).value());
    return std::nullopt;
}

void WindowsHello::_poll() {
    // A tick with nothing pending just stops the timer.
    if (!m_pending) {
        m_timer.stop();
        return;
    }
    const std::int32_t status = m_pending->status();
    if (status == winrt::ASYNC_STARTED)
        return;
    m_timer.stop();
    // Moved out and reset before finished() is emitted: a moved-from optional still holds a value,
    // and with it empty a slot may start a new prompt.
    AsyncOperation operation = std::move(*m_pending);
    m_pending.reset();
    std::optional<std::int32_t> result;
    if (status == winrt::ASYNC_COMPLETED)
        result = operation.result();
    operation.close();
    // A cancelled or failed operation leaves `result` empty, so it is logged as "None" and
    // finished(false) follows.
    if (result != winrt::VERIFIED)
        logLineOf("Not verified: ", describe(result, winrt::RESULT_NAMES));
    emit finished(result == winrt::VERIFIED);
}

}  // namespace launcher
