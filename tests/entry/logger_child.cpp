// Builds the per-run log in the folder named by its argument, then writes a
// line through each route that reaches standard output or standard error;
// with "throw" a worker thread then ends in an exception that nothing handles.
#include "MORVALauncher/LauncherLogger.h"
#include "launcher/globals/Log.h"

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    std::filesystem::current_path(argv[1]);
    qSetMessagePattern(QStringLiteral("%{message}"));

    launcher::logEarlyLine(":child: early");
    launcher::LauncherLogger logger;
    launcher::logLine(":child: out");
    launcher::logErrorLine(":child: err");
    std::cout << ":child: cout" << std::endl;
    std::cerr << ":child: cerr\n";
    qWarning(":child: qt");
    launcher::writeStandardOutput(":child: last\n");
    if (argc == 3 && std::string(argv[2]) == "throw")
        std::thread([] { throw std::runtime_error("worker failed"); }).join();
    return 0;
}
