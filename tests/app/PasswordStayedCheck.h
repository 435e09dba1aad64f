#pragma once

#include <QString>

namespace launcher::gui {
class FittedLabel;
}  // namespace launcher::gui

namespace launcher::test {

// What the status line says when the password of `names` stayed in the
// store, after `before` (if any).
QString passwordStayedText(const QString& before, const QString& names);

// Checks that `line` shows passwordStayedText(before, name) whole, in the
// launcher's display font, every line inside its text area, and that the
// name in it is `name` or a start of it that ends at a whole character,
// with "…" after it, cut no shorter than the status area needs. The line's
// text is the same again afterwards.
void expectNameFitted(gui::FittedLabel& line, const QString& before, const QString& name);

// Whether every character of `line`'s text is drawn: only the blanks its
// lines broke at go.
bool drawnWhole(const gui::FittedLabel& line);

}  // namespace launcher::test
