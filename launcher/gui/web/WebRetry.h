#pragma once

#include "launcher/globals/globals.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QTimer;
class QWebEnginePage;

namespace launcher::gui {

// Loads one URL into one web view and loads it again when a load fails or
// hangs: a load started by load() is stopped after the time-out, and every
// failed load, whoever started it, is followed by load() after the next of
// the delays, until the delays are used up for the loader's whole life. It
// shows nothing and has no signals: its only output is log lines, and
// callers follow the view's own loadFinished.
//
// A navigation that the view's page refused (a clicked link handed to the
// browser) is reported by the web engine as a failed load, but the page is
// still there: the loader lets such a report pass, with no line, no retry
// and its watchdog left as it was.
//
// The view is any QObject with the signal loadFinished(bool) and the
// members setUrl(const QUrl&) and stop(), and either page() (a
// QWebEngineView, whose CustomWebEnginePage tells a refused navigation) or
// lastLoadRefused() (a stand-in in tests). The loader is the view's child
// and goes with it.
class WebRetry final : public QObject {
    Q_OBJECT

public:
    using Delays = std::vector<std::chrono::milliseconds>;

    template <typename View>
    WebRetry(View* view, const QString& url, const QString& name)
        : WebRetry(view, url, name, std::chrono::milliseconds(WEB_LOAD_TIMEOUT_MS),
                   defaultDelays()) {}

    // The same with another time-out and other delays, whose number is the
    // retry budget.
    template <typename View>
    WebRetry(View* view, const QString& url, const QString& name, std::chrono::milliseconds timeout,
             Delays delays)
        : WebRetry(view,
                   Controls{[view](const QUrl& target) { view->setUrl(target); },
                            [view] { view->stop(); }, [view] { return _refused(view); }},
                   url, name, timeout, std::move(delays)) {
        connect(view, &View::loadFinished, this, &WebRetry::_onLoadFinished);
    }

    // Starts the watchdog (again, when it runs) and sets the view's URL.
    void load();

    int retries() const { return m_retries; }

    static Delays defaultDelays();

private:
    struct Controls {
        std::function<void(const QUrl&)> setUrl;
        std::function<void()> stop;
        // Whether the failed load just reported was a refused navigation.
        std::function<bool()> refused;
    };

    template <typename View>
    static bool _refused(View* view) {
        if constexpr (requires { view->lastLoadRefused(); })
            return view->lastLoadRefused();
        else
            return _refusedByPage(view->page());
    }
    static bool _refusedByPage(const QWebEnginePage* page);

    WebRetry(QObject* view, Controls controls, const QString& url, const QString& name,
             std::chrono::milliseconds timeout, Delays delays);

    void _onTimeout();
    void _onLoadFinished(bool ok);

    const Controls m_view;
    const QString m_url;
    const QString m_name;
    const std::chrono::milliseconds m_loadTimeout;
    const Delays m_delays;
    int m_retries = 0;
    QTimer* const m_timeout;
};

}  // namespace launcher::gui
