#pragma once

// A stand-in for a web view as the retrying loader drives it: it records
// every URL it is given and every stop, and reports finished loads only
// when a test says so (or, if asked to, as soon as it is stopped). The
// record outlives the view, so a test can look after the view is gone.

#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

namespace launcher::test {

struct ViewRecord {
    struct Event {
        enum Kind { SetUrl, Stop } kind;
        QUrl url;     // for SetUrl
        qint64 atMs;  // since the record was made
    };
    QElapsedTimer clock;
    std::vector<Event> events;

    ViewRecord() { clock.start(); }
    std::vector<Event> loads() const;
    int stops() const;
};

class FakeWebView final : public QObject {
    Q_OBJECT

public:
    explicit FakeWebView(std::shared_ptr<ViewRecord> record) : m_record(std::move(record)) {}

    void setUrl(const QUrl& url);
    void stop();

    // What the view does with a load it is given, and with a stop.
    bool failEveryLoad = false;  // reports a failure as soon as it is given a URL
    bool reportsStops = true;    // a stop ends a running load with a failure report

    // Whether the failure reported last was a navigation that the page
    // refused, as a test says.
    bool refused = false;
    bool lastLoadRefused() const { return refused; }

signals:
    void loadFinished(bool ok);

private:
    std::shared_ptr<ViewRecord> m_record;
    bool m_loading = false;
};

}  // namespace launcher::test
