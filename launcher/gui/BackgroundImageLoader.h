#pragma once

#include <QByteArray>
#include <QThread>

namespace launcher::gui {

// Stand-in until the live background art is fetched: the loader's interface
// (the canvas holds one, the core stops it at shut-down), with a run that
// fetches nothing. The canvas never starts it yet.
class BackgroundImageLoader final : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;

signals:
    void loaded(const QByteArray& image);
    void noneLive();

protected:
    void run() override;
};

}  // namespace launcher::gui
