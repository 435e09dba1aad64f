#pragma once

// Readable gtest output for the Qt text values that tests compare: gtest
// would print a QString as a list of 2-byte objects, and a QStringList as a
// list of such lists. A std::optional<QString> goes through gtest's own
// printer of optionals, which prints its value with the QString printer
// here ("(\"/a/path\")" or "(nullopt)"): a PrintTo of its own would never
// be called.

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
