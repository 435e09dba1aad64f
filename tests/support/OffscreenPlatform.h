#pragma once

namespace launcher::test {

// Test programs run on Qt's offscreen platform unless they ask for another
// (QT_QPA_PLATFORM): this makes it the default and keeps such a program off
// the display of whoever started it. With an X display at hand the offscreen
// platform makes its OpenGL contexts there, so a test's outcome would depend
// on the caller's session. Tests that need a display start an Xvfb of their
// own. Called first thing in main, before any application object.
void keepOffTheCallersDisplay();

}  // namespace launcher::test
