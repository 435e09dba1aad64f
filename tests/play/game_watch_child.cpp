// A launcher that starts the game, watches it, and quits while it runs:
//   game_watch_child <pid file>
// run in the game folder. It writes the game's process id to the pid file,
// then stops its watch the way the launcher's shut-down does and ends.
#include "launcher/platform/Spawn.h"
#include "launcher/play/GameMonitorThread.h"
#include "launcher/play/GameStart.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    QCoreApplication app(argc, argv);
    using namespace launcher;
    auto game = startGame(gameStart(Platform::Linux, ".", "", "", {"token", "server"},
                                    platform::currentEnvironment()));
    if (!game) {
        std::fprintf(stderr, "%s\n", game.error().message.c_str());
        return 1;
    }
    GameMonitorThread monitor(game.value());
    monitor.start();
    std::ofstream(argv[1]) << game.value()->pid() << "\n";
    monitor.requestInterruption();
    return monitor.wait(60000) ? 0 : 2;
}
