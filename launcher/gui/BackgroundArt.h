#pragma once

#include <QLabel>

namespace launcher::gui {

// The frame artwork laid over the canvas's background picture: opaque frame
// and panels, a transparent middle. The canvas makes it first, so it lies
// below every other widget. A plain label: a press on the frame goes on to
// the canvas, whose window drag relies on that.
class BackgroundArt final : public QLabel {
    Q_OBJECT

public:
    explicit BackgroundArt(QWidget* mainFrame);
};

}  // namespace launcher::gui
