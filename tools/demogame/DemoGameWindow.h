#pragma once

#include "tools/demogame/DemoGameLayout.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace launcher::demogame {

// Names the game server it was given; Leave and Crash call back. Laid out
// as DemoGameLayout.h says.
class DemoGameWindow final : public QWidget {
    Q_OBJECT

public:
    DemoGameWindow(const QString& title, const QString& gameServer, std::function<void()> onLeave,
                   std::function<void()> onCrash);
};

}  // namespace launcher::demogame
