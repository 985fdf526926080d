// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Random beacon groups as a listener might copy them: mostly hex digits of
// either case, now and then a digit that could not be copied ("." or "_"),
// a stray "x" or a non-ASCII letter; any length from one character to the
// group's maximum. No blanks, since blanks separate the groups of a log line.

#include "decoding/readout_model.h"

#include <QRandomGenerator>
#include <QStringList>

namespace orbisk::testing {

inline QString RandomGroup(QRandomGenerator& rng, int index) {
    static const QString kDigits = QStringLiteral("0123456789ABCDEFabcdef");
    static const QString kOdd = QStringLiteral("._x\u00e9&");
    const int length = 1 + rng.bounded(GroupAt(index).maxLength);
    QString text;
    for (int i = 0; i < length; ++i) {
        const QString& pool = rng.bounded(8) == 0 ? kOdd : kDigits;
        text += pool.at(rng.bounded(static_cast<int>(pool.size())));
    }
    return text;
}

// Groups from UT2 on, one to five of them: mostly all five, sometimes a
// partial copy that ends early.
inline QStringList RandomBeacon(QRandomGenerator& rng) {
    const int count = rng.bounded(3) == 0 ? 1 + rng.bounded(kGroupCount) : kGroupCount;
    QStringList groups;
    for (int index = kFirstGroup; index < kFirstGroup + count; ++index)
        groups << RandomGroup(rng, index);
    return groups;
}

} // namespace orbisk::testing
