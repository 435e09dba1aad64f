#pragma once

// Readable gtest output for the Qt text values that tests compare: gtest
// would print a QString as the bytes of the object, and a QStringList as a
// list of such.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i == 0 ? " " : ", ");
        PrintTo(list[i], out);
    }
    *out << (list.isEmpty() ? "}" : " }");
}
