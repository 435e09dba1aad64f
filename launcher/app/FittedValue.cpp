#include "launcher/app/FittedValue.h"

#include <vector>

namespace launcher {

QString withValueFitted(const QString& whole, const QString& start,
                        const std::function<QString(const QString&)>& textWith,
                        const std::function<bool(const QString&)>& fits) {
    const QString text = textWith(whole);
    if (fits(text))
        return text;
    // Where a cut keeps whole characters: never inside a surrogate pair.
    // "…" after all of `start` only where `whole` was cut before.
    const qsizetype longest = whole == start ? start.size() - 1 : start.size();
    std::vector<qsizetype> cuts;
    for (qsizetype i = 1; i <= longest; ++i) {
        if (i == start.size() || !start[i - 1].isHighSurrogate() || !start[i].isLowSurrogate())
            cuts.push_back(i);
    }
    if (cuts.empty())
        return text;
    const auto cutAt = [&](std::size_t i) { return textWith(start.left(cuts[i]) + QChar(0x2026)); };
    // A longer start never takes less room: the longest that fits, by halves.
    std::size_t fitting = 0;
    std::size_t tooLong = cuts.size();
    while (tooLong - fitting > 1) {
        const std::size_t middle = fitting + (tooLong - fitting) / 2;
        if (fits(cutAt(middle)))
            fitting = middle;
        else
            tooLong = middle;
    }
    return cutAt(fitting);
}

}  // namespace launcher
