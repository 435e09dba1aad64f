#pragma once

// The connections of a new patcher thread, before it starts: its progress,
// texts, server version, release notes and Play button go straight to the
// window; its manifest, outcome and end go to the patch control. A template,
// so that a test's scripted thread with the same signals is wired the same.

#include "launcher/gui/LauncherGUI.h"
#include "launcher/play/PatchControl.h"

#include <QObject>

namespace launcher {

template <class Thread>
void connectPatcherThread(Thread* thread, gui::LauncherGUI* window, PatchControl& control) {
    using gui::LauncherGUI;
    QObject::connect(thread, &Thread::progressUpdate, window, &LauncherGUI::updateProgressBar);
    QObject::connect(thread, &Thread::progressVisible, window, &LauncherGUI::setProgressBarEnabled);
    QObject::connect(thread, &Thread::statusUpdate, window, &LauncherGUI::changeUpdateText);
    QObject::connect(thread, &Thread::serverVersion, window, &LauncherGUI::changeServerVersion);
    QObject::connect(thread, &Thread::showRelease, window, &LauncherGUI::doRelease);
    QObject::connect(thread, &Thread::playButtonEnabled, window, &LauncherGUI::togglePlayButton);
    control.wireReports(thread);
}

}  // namespace launcher
