#pragma once

// The main window's layout as the window's design gives it: every widget of
// the canvas in the order in which it is made, where it stands, its size and
// whether it shows at start. Tests compare the real canvas with this table.

#include "launcher/globals/Platform.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace launcher::test {

struct ExpectedRow {
    const char* member;     // also the widget's object name
    const char* className;  // without the namespace
    QPoint pos;             // its top-left corner in canvas pixels
    QSize size;             // invalid: its own size (its size hint)
    QSize art;              // for own sizes drawn from delivered artwork: that size
    bool shown;             // at start
};

// The rows of `platform` with or without a test environment and OpenGL, in
// creation order, the frame artwork first.
std::vector<ExpectedRow> expectedLayout(Platform platform, bool testEnvironment, bool openGL);

// Where the row's widget must stand, sized by the table or, for its own size,
// by its artwork or else the widget's size hint.
QRect expectedRect(const ExpectedRow& row, const QWidget& widget);

}  // namespace launcher::test
