// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared test material: a whole beacon, and a snapshot of what a board shows.

#include "decoding/board.h"

#include <QList>
#include <QStringList>

namespace orbisk::testing {

using namespace Qt::StringLiterals;

// One complete beacon, groups UT2 to UT6 (entry boxes 1 to 5).
inline const QStringList kSampleBeacon{u"123456"_s, u"A5250080"_s, u"80FF6C"_s, u"123456"_s,
                                       u"8888888888"_s};

// Every readout text of a board and how often each was written.
struct BoardSnapshot {
    QStringList texts;
    QList<int> writes;
    QString ticks;
    int ticksWrites = 0;

    explicit BoardSnapshot(const Board& b) : ticks(b.ticksText()), ticksWrites(b.ticksWrites()) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            texts << b.slotText(slot);
            writes << b.slotWrites(slot);
        }
    }
    friend bool operator==(const BoardSnapshot&, const BoardSnapshot&) = default;
};

} // namespace orbisk::testing
