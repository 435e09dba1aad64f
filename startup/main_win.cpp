// launcher.exe: the program that the player starts.
#include "build_settings.h"
#include "startup/StartupSequence.h"
#include "startup/TextEncoding.h"
#include "startup/WinRuntime.h"
#include "startup/WinStartupOs.h"

#include <windows.h>

// The entry point's parameters go unused, because WinStartupOs reads the command line itself
// through GetCommandLineW.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace launcher::startup;
    try {
        WinStartupOs os;
        WinRuntime runtime;
        // A version or domain that is not valid UTF-8 becomes an empty string and does not stop
        // start-up.
        StartupSequence sequence(os, runtime,
                                 {utf8ToUtf16(launcher::build::LAUNCHER_VERSION).value_or(u""),
                                  utf8ToUtf16(launcher::build::LIVE_DOMAIN).value_or(u"")});
        return sequence.run();
    } catch (...) {
        return 1;
    }
}
