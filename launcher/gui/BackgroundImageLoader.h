#pragma once

#include <QByteArray>
#include <QThread>

namespace launcher::gui {

// Fetches the live background picture once, on its own thread: asks the
// background-art API which picture is live, then fetches that picture and
// hands over its bytes as received (`loaded`), or reports that the service
// has none (`noneLive`). A failure is logged and emits nothing, so the
// window keeps the picture it shows. It never looks at interruption
// requests: a run ends when its request ends or reaches its time limit.
class BackgroundImageLoader final : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;

signals:
    void loaded(const QByteArray& image);
    void noneLive();

protected:
    void run() override;

private:
    void fetchLivePicture();
};

}  // namespace launcher::gui
