#pragma once

#include <QString>

#include <functional>

namespace launcher {

// The text that `textWith` makes of an outside value, as `fits` takes it:
// of `whole`, the value as shown in full; else of the longest start of
// `start` (what of the value `whole` shows, without a mark of a cut) that
// ends at a whole character, "…" after it; of one character at least.
// Every word of the text around the value stays readable.
QString withValueFitted(const QString& whole, const QString& start,
                        const std::function<QString(const QString&)>& textWith,
                        const std::function<bool(const QString&)>& fits);

}  // namespace launcher
