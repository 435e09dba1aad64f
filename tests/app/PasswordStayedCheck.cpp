/*
 * Builds the status text shown when a saved password could not be removed, and checks how a
 * FittedLabel fits it. Because the text is fixed words around the names, expectNameFitted recovers
 * the name as shown by cutting those words off both ends. It then checks the font, that nothing
 * was dropped, and that every line lies inside the text area. When the name was cut, it also
 * checks that the cut is as long as the area allows.
 */
#include "tests/app/PasswordStayedCheck.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/WindowLayout.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace launcher::test {

namespace {

const QChar ELLIPSIS(0x2026);
const QString BEFORE_NAME = QStringLiteral("Could not remove the saved password of ");
const QString AFTER_NAME =
    QStringLiteral(" from the system's password store; that login stays saved.");

QString lead(const QString& before) {
    return before.isEmpty() ? QString() : before + QLatin1Char(' ');
}

}  // namespace

QString passwordStayedText(const QString& before, const QString& names) {
    return lead(before) + BEFORE_NAME + names + AFTER_NAME;
}

bool drawnWhole(const gui::FittedLabel& line) {
    // Blanks are removed on both sides because a line break drops the blank it breaks at. For
    // example, "a b" drawn as "a" and "b" gives "ab" on both sides.
    const QString drawn = line.fitted().lines.join(QString()).remove(QLatin1Char(' '));
    return drawn == QString(line.text()).remove(QLatin1Char(' '));
}

void expectNameFitted(gui::FittedLabel& line, const QString& before, const QString& name) {
    const QString text = line.text();
    const QString start = lead(before) + BEFORE_NAME;
    ASSERT_TRUE(text.startsWith(start) && text.endsWith(AFTER_NAME)) << text.toStdString();
    // With before empty, start is BEFORE_NAME alone, and the shown name is whatever lies between
    // it and AFTER_NAME.
    const QString shown = text.mid(start.size(), text.size() - start.size() - AFTER_NAME.size());

    // The fonts are the launcher's own: the sizes measured are the player's.
    EXPECT_EQ(QFontInfo(line.fitted().font).family(), QString::fromLatin1(DISPLAY_FONT));
    EXPECT_TRUE(drawnWhole(line)) << line.fitted().lines.join('|').toStdString();
    EXPECT_LE(line.fitted().lines.size(), gui::STATUS_MAX_LINES);
    const QRectF area = line.textArea();
    for (const QRectF& rect : line.lineRects()) {
        EXPECT_GE(rect.left(), area.left());
        EXPECT_LE(rect.right(), area.right());
        EXPECT_GE(rect.top(), area.top());
        EXPECT_LE(rect.bottom(), area.bottom());
    }
    // An uncut name needs no further checks.
    if (shown == name)
        return;

    ASSERT_TRUE(shown.endsWith(ELLIPSIS)) << shown.toStdString();
    const QString kept = shown.chopped(1);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(name.startsWith(kept)) << kept.toStdString();
    ASSERT_LT(kept.size(), name.size());
    EXPECT_TRUE(QStringView(kept).isValidUtf16()) << "a surrogate pair was cut";
    // One character more would not have been drawn whole.
    const qsizetype more = name[kept.size()].isHighSurrogate() ? 2 : 1;
    line.setText(passwordStayedText(before, name.left(kept.size() + more) + ELLIPSIS));
    EXPECT_FALSE(drawnWhole(line)) << "cut shorter than needed: " << kept.toStdString();
    // Puts the original text back, as the header promises.
    line.setText(text);
}

}  // namespace launcher::test
