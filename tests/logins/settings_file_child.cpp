// The launcher's live settings file as a process of its own sees it: the
// file that launcherSettingsFile(true) names, then the one that Qt opens,
// one line each. Qt fixes the folder of a user's settings at the first
// settings object of a process: only a new process shows Qt's own choice.
#include "launcher/globals/Settings.h"

#include <cstdio>

int main() {
    const QString named = launcher::launcherSettingsFile(true);
    const QString opened = launcher::launcherSettings(true)->fileName();
    std::printf("%s\n%s\n", qPrintable(named), qPrintable(opened));
    return 0;
}
