#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace launcher::test {

// Catches the web addresses handed to the system browser (http and https)
// while it lives, so that a test sees them and no browser opens.
class UrlCatcher final : public QObject {
    Q_OBJECT

public:
    UrlCatcher();
    ~UrlCatcher() override;

    std::vector<QString> opened;

public slots:
    void open(const QUrl& url);
};

}  // namespace launcher::test
