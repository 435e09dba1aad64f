#pragma once

// The main of the test programs that show real windows on an X server that
// each run starts for itself; listing the tests needs no server.

#include "tests/support/TestProgram.h"
#include "tests/support/XvfbDisplay.h"

#include <functional>

namespace launcher::test {

// Runs the tests on an X server of their own, with a window manager if
// `desktop` asks for one, and a QApplication on it set up as for the widget
// tests. `prepare` gets the server once it runs, before the application
// exists. When the server cannot start, writes "<failure>: <why>" and
// answers 1.
int runOnOwnDisplay(const TestProgram& program, int argc, char** argv, XvfbDisplay::Desktop desktop,
                    const char* failure, const std::function<void(XvfbDisplay&)>& prepare = {});

}  // namespace launcher::test
