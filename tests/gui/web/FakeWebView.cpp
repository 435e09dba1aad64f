/*
 * Appends each URL given and each stop to the shared record, timed by the record's clock. A failed
 * or stopped load reports loadFinished(false) only from the event loop, after the call has
 * returned, as a web engine would.
 */
#include "tests/gui/web/FakeWebView.h"

#include <QTimer>

namespace launcher::test {

std::vector<ViewRecord::Event> ViewRecord::loads() const {
    std::vector<Event> result;
    for (const Event& event : events) {
        if (event.kind == Event::SetUrl)
            result.push_back(event);
    }
    return result;
}

int ViewRecord::stops() const {
    int count = 0;
    for (const Event& event : events)
        count += event.kind == Event::Stop ? 1 : 0;
    return count;
}

void FakeWebView::setUrl(const QUrl& url) {
    m_record->events.push_back({ViewRecord::Event::SetUrl, url, m_record->clock.elapsed()});
    m_loading = true;
    // A refused connection: the report comes from the event loop, as a web
    // engine's would.
    if (failEveryLoad)
        QTimer::singleShot(0, this, [this] {
            m_loading = false;
            emit loadFinished(false);
        });
}

void FakeWebView::stop() {
    m_record->events.push_back({ViewRecord::Event::Stop, {}, m_record->clock.elapsed()});
    // A stop while no load runs, such as a second stop, records the event but reports nothing.
    if (m_loading && reportsStops) {
        m_loading = false;
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    }
}

}  // namespace launcher::test
