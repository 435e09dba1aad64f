/*
 * Each failed load takes the next entry of m_delays, counted by m_retries, and a timer then calls
 * load() again. A hang becomes a failure when the watchdog stops the view, whose own failed report
 * takes the same path. Refused navigations skip all of it.
 */
#include "launcher/gui/web/WebRetry.h"

#include "launcher/globals/Log.h"
#include "launcher/gui/web/CustomWebEnginePage.h"

#include <QTimer>

#include <string>

namespace launcher::gui {

namespace {

// A time as the log lines give it: whole seconds.
std::string seconds(std::chrono::milliseconds time) {
    // Truncates: 1500 ms is logged as 1.
    return std::to_string(time.count() / 1000);
}

}  // namespace

WebRetry::Delays WebRetry::defaultDelays() {
    Delays delays;
    for (const int delay : WEB_RETRY_DELAYS_MS)
        delays.emplace_back(delay);
    return delays;
}

WebRetry::WebRetry(QObject* view, Controls controls, const QString& url, const QString& name,
                   std::chrono::milliseconds timeout, Delays delays)
    : QObject(view),
      m_view(std::move(controls)),
      m_url(url),
      m_name(name),
      m_loadTimeout(timeout),
      m_delays(std::move(delays)),
      m_timeout(new QTimer(this)) {
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &WebRetry::_onTimeout);
}

void WebRetry::load() {
    m_timeout->start(m_loadTimeout);
    m_view.setUrl(QUrl(m_url));
}

void WebRetry::_onTimeout() {
    logLine(":WebRetry: " + m_name.toStdString() + " still loading after " +
            seconds(m_loadTimeout) + " s.");
    // The view reports the stopped load as failed; that report retries.
    m_view.stop();
}

bool WebRetry::_refusedByPage(const QWebEnginePage* page) {
    return CustomWebEnginePage::lastLoadRefused(page);
}

void WebRetry::_onLoadFinished(bool ok) {
    // Not a load of the page: whatever load runs goes on being watched.
    if (!ok && m_view.refused())
        return;
    // Any report that is not a refusal, good or bad, ends the watchdog for this load.
    m_timeout->stop();
    if (ok)
        return;
    // With three delays, the fourth failure finds m_retries at 3 and gives up; m_retries is never
    // reset, so the budget spans every load() call.
    if (static_cast<std::size_t>(m_retries) >= m_delays.size()) {
        logLine(":WebRetry: " + m_name.toStdString() + " failed to load.");
        return;
    }
    const std::chrono::milliseconds delay = m_delays[static_cast<std::size_t>(m_retries)];
    ++m_retries;
    logLine(":WebRetry: " + m_name.toStdString() + " failed to load. Retrying in " +
            seconds(delay) + " s.");
    // With this as the context, a pending retry is dropped if the loader goes with its view first.
    QTimer::singleShot(delay, this, &WebRetry::load);
}

}  // namespace launcher::gui
