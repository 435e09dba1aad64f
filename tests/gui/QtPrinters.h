/*
 * Gives gtest plain printers for points, sizes, rectangles and colours, so a failed comparison
 * shows e.g. (740, 242) 100 x 38; colours print as #AARRGGBB hex.
 */
#pragma once

// Readable gtest output for the Qt values that window tests compare.

#include "tests/support/QtPrinters.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <ostream>

inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << " x " << size.height();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name(QColor::HexArgb).toStdString();
}
